/*
 * Routes every dialog request to an installed answerer, else to the registered presenter, else to
 * standard error with the request's fallback result. Both callbacks are kept in function-local
 * statics, so they exist before any other unit's start code uses them.
 */
#include "MessageSeam.h"

#include <cstdio>

namespace quarnel {
namespace {

TDialogAnswerer& Answerer() {
  static TDialogAnswerer answerer;
  return answerer;
}

TDialogAnswerer& Presenter() {
  static TDialogAnswerer presenter;
  return presenter;
}

}  // namespace

TDialogAnswerer SetDialogAnswerer(TDialogAnswerer answerer) {
  // The old answerer is returned so that a test can put it back after its script.
  TDialogAnswerer previous = std::move(Answerer());
  Answerer() = std::move(answerer);
  return previous;
}

bool HasDialogAnswerer() { return static_cast<bool>(Answerer()); }

void SetDialogPresenter(TDialogAnswerer presenter) { Presenter() = std::move(presenter); }

int AskDialog(TDialogRequest& request) {
  if (Answerer()) return Answerer()(request);
  if (Presenter()) return Presenter()(request);
  std::fprintf(stderr, "%s: %s\n", request.caption.c_str(), request.text.c_str());
  return request.fallbackResult;
}

void ShowPlainMessage(const std::string& text, const std::string& caption) {
  TDialogRequest request;
  request.dialog = "MessageBox";
  request.caption = caption;
  request.text = text;
  request.buttons = MsgButtons({mbOK});
  // With neither answerer nor presenter, the box counts as acknowledged with OK; its result is not
  // used.
  request.fallbackResult = mrOk;
  AskDialog(request);
}

}  // namespace quarnel
