#include "door/input/door.h"

#include <algorithm>

#include "door/input/keys.h"
#include "door/output/output.h"

namespace zm {

Door::Door(Platform& platform, SessionInfo& session)
    : Kit(platform, session), terminal_(*platform.screen) {
  terminal = &terminal_;
  activity_since = clock().TimeText();
  // The console may outlive this door (and a test's door may outlive its
  // platform): the source holds the door only weakly, and the destructor
  // touches nothing outside the door.
  if (platform.console != nullptr) {
    platform.console->SetStatusSource([door = std::weak_ptr<Door*>(status_token_)] {
      if (std::shared_ptr<Door*> d = door.lock()) return (*d)->StatusNow();
      ConsoleStatus ended;
      ended.doing = "ending";
      return ended;
    });
  }
}

Door::~Door() = default;

// Read only: nothing here may end the session or write to either screen.
ConsoleStatus Door::StatusNow() {
  ConsoleStatus s;
  s.name = session.UserName;
  s.alias = game_alias.empty() ? session.Alias : game_alias;
  if (opened) {
    const int32_t elapsed = SessionElapsed(*this, ClockSeconds(*this));
    s.minutes_left = std::max<int32_t>(0, (session.TimeAllowed - elapsed) / 60 + 1);
  }
  s.doing = closing ? "leaving" : activity;
  s.since = activity_since;
  return s;
}

void Door::RefreshStatus(int mode) { zm::RefreshStatus(*this, mode); }
void Door::ClearScreen() { zm::ClearScreen(*this); }
void Door::EchoLocal(std::string_view text) { zm::EchoLocal(*this, text); }
void Door::ShowStatusMessage(std::string_view text) { zm::ShowStatusMessage(*this, text); }
void Door::ResetTerminal() {
  terminal_.set_avatar_local(avatar_local);
  terminal_.set_mono(session.MonoDisplay);
  terminal_.set_text_bottom_row(text_bottom_row);
  terminal_.Reset(1, 1, 80, 23);
}
void Door::PollSysopKeys() { zm::PollSysopKeys(*this); }
bool Door::KeyReady() { return zm::KeyReady(*this) != 0; }
Text Door::WaitKey() { return zm::WaitKey(*this); }
void Door::WaitKeyReady() { zm::WaitKeyReady(*this); }
void Door::FlushInput() { zm::FlushInput(*this); }

}  // namespace zm
