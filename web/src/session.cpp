#include "session.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace stackrun::web {

WriteResult PageStreams::WriteOut(const uint8_t* data, size_t size) {
  if (expected_) {
    reports_.push_back({out_.size(), size, expected_->place, expected_->kind});
    expected_.reset();
    Append(data, size, OutputKind::kRunError);
    return WriteResult::kOk;
  }
  Append(data, size, OutputKind::kInterpreter);
  return WriteResult::kOk;
}

WriteResult PageStreams::WriteOutBuffered(const uint8_t* data, size_t size) {
  Append(data, size, OutputKind::kProgram);
  return WriteResult::kOk;
}

void PageStreams::WriteErr(std::string_view text) {
  Append(reinterpret_cast<const uint8_t*>(text.data()), text.size(), OutputKind::kError);
}

void PageStreams::Append(const uint8_t* data, size_t size, OutputKind kind) {
  out_.insert(out_.end(), data, data + size);
  kinds_.insert(kinds_.end(), size, static_cast<uint8_t>(kind));
}

size_t PageStreams::ReadIn(uint8_t* buffer, size_t capacity) {
  const size_t count = LineInputBytes(input_, inputPos_, closed_, capacity);
  std::memcpy(buffer, input_.data() + inputPos_, count);
  inputPos_ += count;
  if (inputPos_ == input_.size()) {
    input_.clear();
    inputPos_ = 0;
  }
  return count;
}

bool PageStreams::InputWaits() const { return LineInputWaits(input_, inputPos_, closed_); }

void Session::Load(std::string_view source, std::string_view name) {
  loaded_ = std::make_unique<Loaded>();
  loaded_->machine.sourcePath = std::string(name);
  loaded_->machine.stepBudget = stepLimit_;
  loaded_->watch.Count(counting_);
  countedFrom_ = 0;
  loaded_->run.LoadBytes(source);
}

void Session::Count(bool on) {
  if (on == counting_) return;
  counting_ = on;
  if (!loaded_) return;
  loaded_->watch.Count(on);
  if (on) countedFrom_ = steps();
}

void Session::SetBreakpoint(int64_t position, bool on) {
  loaded_->run.breakpoints().Set(position, Breakpoints::kAlways, on);
}

void Session::SetLabelBreakpoint(int64_t position, bool on) {
  const auto& labels = loaded_->run.labels();
  const bool isLabel = std::any_of(labels.begin(), labels.end(), [&](const LabelDefinition& l) {
    return l.position == position;
  });
  if (!isLabel) return;
  Breakpoints& breakpoints = loaded_->run.breakpoints();
  breakpoints.Set(position, Breakpoints::kAlways, on);
  breakpoints.Set(position + 3, Breakpoints::kOnLanding, on);
}

}  // namespace stackrun::web
