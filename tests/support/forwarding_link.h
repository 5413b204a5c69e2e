// A caller's link that hands every call on to another link, for tests that
// keep the other one or change a few of its answers.
#pragma once

#include <string_view>

#include "platform/link.h"

namespace zm::testing {

class ForwardingLink : public Link {
 public:
  explicit ForwardingLink(Link& inner) : inner_(inner) {}

  void Write(std::string_view bytes) override { inner_.Write(bytes); }
  void Flush() override { inner_.Flush(); }
  bool InputWaiting() override { return inner_.InputWaiting(); }
  int ReadChar() override { return inner_.ReadChar(); }
  void PurgeInput() override { inner_.PurgeInput(); }
  bool CarrierLost() override { return inner_.CarrierLost(); }
  void SetDtr(bool high) override { inner_.SetDtr(high); }
  void DiscardOutput() override { inner_.DiscardOutput(); }
  int TakeQuietPieces(int pieces) override { return inner_.TakeQuietPieces(pieces); }
  CallerTerminal SetUpTerminal(bool takes_escapes) override {
    return inner_.SetUpTerminal(takes_escapes);
  }
  void Close() override { inner_.Close(); }
  int PollFd() const override { return inner_.PollFd(); }

 private:
  Link& inner_;
};

}  // namespace zm::testing
