#pragma once
#include <webkit2/webkit2.h>

#include <string>

namespace zelvik {

// Main thread only: answers a message of the page with `text` (a string for
// the page's script). WebKit wants the answer as a value of a script engine;
// it is built in one engine of the launcher's own, made at the first answer
// and kept, never in the engine WebKit made for the message. WebKit ends
// that one after 10 s without messages, and any hold on it for a later
// answer (the page's standing request for events, a command still running)
// would keep it alive, collecting its garbage while the player is in the game.
void reply_with_text(WebKitScriptMessageReply* reply, const std::string& text);

}  // namespace zelvik
