#pragma once
// What both of the tests' web views (the stand-in runtime and the one backed
// by Chromium) do as the WebView2 runtime does at its COM surface: hand texts
// and objects out, hold the shell's event handlers, read a content stream,
// and refuse a caller outside a single-threaded apartment. Windows only.
#include <windows.h>
// eventtoken.h and objbase.h need windows.h first.
#include <eventtoken.h>
#include <objbase.h>

#include <cwchar>
#include <string>

#include "platform/windows/wide_text.hpp"

namespace zelvik::test {

// A copy the caller frees with CoTaskMemFree, as the runtime hands texts out.
inline HRESULT hand_out(const std::string& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  const std::wstring wide = platform::windows::widen(text);
  auto* copy = static_cast<wchar_t*>(CoTaskMemAlloc((wide.size() + 1) * sizeof(wchar_t)));
  if (!copy) return E_OUTOFMEMORY;
  std::wmemcpy(copy, wide.c_str(), wide.size() + 1);
  *out = copy;
  return S_OK;
}

// A reference of the caller's own.
template <class T>
HRESULT hand_out(T* object, T** out) {
  if (!out) return E_POINTER;
  object->AddRef();
  *out = object;
  return S_OK;
}

// The handler of an event, held (one reference) until it is removed.
template <class Handler>
HRESULT subscribe(Handler*& slot, Handler* handler, EventRegistrationToken* token, INT64 value) {
  if (!handler || !token) return E_INVALIDARG;
  if (slot) slot->Release();
  slot = handler;
  handler->AddRef();
  token->value = value;
  return S_OK;
}

template <class Handler>
HRESULT unsubscribe(Handler*& slot) {
  if (slot) slot->Release();
  slot = nullptr;
  return S_OK;
}

// The whole stream, "" for none.
inline std::string read_stream(IStream* stream) {
  std::string bytes;
  if (!stream) return bytes;
  char chunk[16384];
  ULONG got = 0;
  while (SUCCEEDED(stream->Read(chunk, sizeof chunk, &got)) && got > 0) bytes.append(chunk, got);
  return bytes;
}

// The runtime serves a single-threaded apartment only: the calling thread's
// fault otherwise, as the runtime names it.
inline HRESULT check_apartment() {
  APTTYPE type{};
  APTTYPEQUALIFIER qualifier{};
  if (FAILED(CoGetApartmentType(&type, &qualifier))) return CO_E_NOTINITIALIZED;
  // A thread that never joined an apartment sits in the implicit one of the process.
  if (type == APTTYPE_MTA && qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA) return CO_E_NOTINITIALIZED;
  if (type != APTTYPE_STA && type != APTTYPE_MAINSTA) return RPC_E_CHANGED_MODE;
  return S_OK;
}

}  // namespace zelvik::test
