#pragma once
#include <windows.h>
// IUnknown itself, which windows.h leaves out when kept lean.
#include <unknwn.h>

#include <atomic>
#include <functional>
#include <utility>

#include "shell/win32/callback_guard.hpp"

namespace zelvik {

// QueryInterface of a COM object of one interface (besides IUnknown).
template <class Interface>
HRESULT query_one_interface(Interface* self, const IID& own, REFIID iid, void** out) {
  if (!out) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, own)) {
    *out = self;
    self->AddRef();
    return S_OK;
  }
  *out = nullptr;
  return E_NOINTERFACE;
}

// A COM object of one handler interface of the web view (`Interface`, whose
// id is `Iid`) whose Invoke runs `body`. Made with one reference, which the
// maker hands to the web view's call and then releases. An exception of
// `body` never reaches the runtime: it is recorded and Invoke answers E_FAIL.
template <class Interface, const IID& Iid, class... Args>
class ComHandler final : public Interface {
 public:
  explicit ComHandler(std::function<HRESULT(Args...)> body) : body_(std::move(body)) {}

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    return query_one_interface<Interface>(this, Iid, iid, out);
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
  ULONG STDMETHODCALLTYPE Release() override {
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT STDMETHODCALLTYPE Invoke(Args... args) override {
    return guard_callback([&] { return body_ ? body_(args...) : S_OK; }, [] { return E_FAIL; });
  }

 private:
  ~ComHandler() = default;
  std::function<HRESULT(Args...)> body_;
  std::atomic<ULONG> references_{1};
};

}  // namespace zelvik
