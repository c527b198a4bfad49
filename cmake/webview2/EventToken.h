// The WebView2 SDK's header includes <EventToken.h>; MinGW-w64 ships the same
// header as eventtoken.h, and the build's file system tells case apart.
#pragma once
#include <eventtoken.h>
