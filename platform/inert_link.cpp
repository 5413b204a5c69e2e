#include "platform/link.h"

namespace zm {

namespace {

class InertLink final : public Link {
 public:
  void Write(std::string_view) override {}
  void Flush() override {}
  bool InputWaiting() override { return false; }
  int ReadChar() override { return -1; }
  void PurgeInput() override {}
  bool CarrierLost() override { return false; }
  void SetDtr(bool) override {}
  void DiscardOutput() override {}
  void Close() override {}
  int PollFd() const override { return -1; }
};

}  // namespace

std::unique_ptr<Link> MakeInertLink() { return std::make_unique<InertLink>(); }

}  // namespace zm
