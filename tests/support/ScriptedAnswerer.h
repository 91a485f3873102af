#pragma once
// A scripted answerer for the dialog seam: each expected dialog is answered in
// order; a dialog nobody expected fails the test instead of blocking it.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <vector>

#include "MessageSeam.h"

namespace quarnel::test {

class ScriptedAnswerer {
 public:
  using Answer = std::function<int(TDialogRequest&)>;

  ScriptedAnswerer() {
    previous_ = SetDialogAnswerer([this](TDialogRequest& r) { return answer(r); });
  }
  ~ScriptedAnswerer() { SetDialogAnswerer(std::move(previous_)); }
  ScriptedAnswerer(const ScriptedAnswerer&) = delete;
  ScriptedAnswerer& operator=(const ScriptedAnswerer&) = delete;

  // Queues a fixed result for the next dialog.
  void expect(int result) {
    answers_.push_back([result](TDialogRequest&) { return result; });
  }
  // Queues a function for the next dialog (it may inspect or fill the form).
  void expect(Answer answer) { answers_.push_back(std::move(answer)); }

  // Every request seen, in order (copies; `form` is not valid afterwards).
  const std::vector<TDialogRequest>& seen() const { return seen_; }
  size_t pending() const { return answers_.size(); }

 private:
  int answer(TDialogRequest& r) {
    seen_.push_back(r);
    if (answers_.empty()) {
      ADD_FAILURE() << "unexpected dialog " << r.dialog << ": " << r.caption << " / " << r.text;
      return r.fallbackResult;
    }
    Answer a = std::move(answers_.front());
    answers_.pop_front();
    return a(r);
  }

  TDialogAnswerer previous_;
  std::deque<Answer> answers_;
  std::vector<TDialogRequest> seen_;
};

}  // namespace quarnel::test
