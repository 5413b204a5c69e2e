// Door is where the layers are wired together: it is the Kit (the context
// the lower layers see, door/session/kit.h) with the operations of the
// output and input layers filled in. The game holds one Door for the run;
// code below the input layer only ever sees it as a Kit.
#pragma once

#include <memory>

#include "door/input/caller_keys.h"
#include "door/output/terminal.h"
#include "door/session/kit.h"

namespace zm {

class Door final : public Kit {
 public:
  Door(Platform& platform, SessionInfo& session);
  ~Door() override;

  void RefreshStatus(int mode) override;
  void ClearScreen() override;
  void EchoLocal(std::string_view text) override;
  void ShowStatusMessage(std::string_view text) override;
  void ResetTerminal() override;
  void PollSysopKeys() override;
  bool KeyReady() override;
  Text WaitKey() override;
  void WaitKeyReady() override;
  void FlushInput() override;

  LocalTerminal& local_terminal() { return terminal_; }
  // The caller's key stream, decoded (door/input/keys.cpp reads it).
  CallerInput& caller_input() { return caller_input_; }

 private:
  ConsoleStatus StatusNow();

  LocalTerminal terminal_;
  std::shared_ptr<Door*> status_token_ = std::make_shared<Door*>(this);
  CallerInput caller_input_;
};

}  // namespace zm
