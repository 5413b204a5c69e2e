// The start-up benchmark's peer: the most a trivial program does to show a
// title screen. Writes the file it is given and the key prompt to
// descriptor 3, then waits for a key (or the caller's hang-up).
//
//   title_peer FILE
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::ifstream in(argv[1], std::ios::binary);
  std::string screen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  screen += "Press Any Key to Continue";
  for (size_t done = 0; done < screen.size();) {
    const ssize_t n = write(3, screen.data() + done, screen.size() - done);
    if (n <= 0) return 1;
    done += size_t(n);
  }
  char key;
  return read(3, &key, 1) >= 0 ? 0 : 1;
}
