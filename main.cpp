// Zorvo Merla: one caller's session, started by the BBS as
//   zorvo <node>
// in the door directory. Always exits with code 0.
#include <cstdio>

int main() { return 0; }
