// Debian's telnet client calling the real door that owns the raw telnet
// connection. The client runs on a pty the test answers as a terminal
// would; its TCP connection is relayed byte for byte to the door's socket.
// With the door's opening offer the client is in character mode before the
// first screen: the character-set probe is answered at once and a key
// reaches the door without Enter.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/door_process.h"
#include "tests/support/telnet_client.h"

namespace zm::testing {
namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TelnetClientProcess, KeysWithoutEnterAndTheProbeAnswered) {
  if (access(kTelnet, X_OK) != 0) GTEST_SKIP() << "no " << kTelnet << " (scripts/test.sh installs it)";
  const std::string dir = MakeDoorDir("telnet_client", "", true);
  WriteDoor32Sys(dir + "/door32.sys", 2, 3);
  std::ofstream(dir + "/zorvo1.cfg", std::ios::binary)
      << dir << "/door32.sys\r\n\r\nN\r\nN\r\nY\r\n0\r\nTELNET\r\n";

  TelnetClient client;
  ASSERT_TRUE(client.connected());
  DoorRunOptions o;
  o.dir = dir;
  o.caller = CallerLine::kSocket;
  o.default_link_env = false;
  DoorProcess door(o);
  ASSERT_TRUE(client.RelayUntil(&door, "Press Any Key to Continue")) << client.screen();
  // One key, no Enter: in line mode the client would hold it.
  const size_t title = client.screen().size();
  client.Type("x");
  EXPECT_TRUE(client.RelayUntil(&door, "Your choice:", title)) << client.screen().substr(title);
  EXPECT_NE(ReadFile(fs::path(dir) / "zorvo.log").find("UTF-8, an xterm-class terminal (asked, it answered)"),
            std::string::npos)
      << ReadFile(fs::path(dir) / "zorvo.log");
  client.HangUp();
  door.HangUpCaller();
  EXPECT_EQ(door.Wait(), 0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace zm::testing
