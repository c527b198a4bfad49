#pragma once
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "engine/core/json/strict_json.hpp"
#include "engine/core/runtime/event_sink.hpp"
#include "engine/core/runtime/process_state.hpp"

namespace zelvik {

// S commands answer on the thread that delivered the call; A commands run on
// the worker pool.
enum class RunMode { Sync, Async };

// Unsigned is an unsigned 64-bit value given as a JSON integer or as a text of
// its decimal digits (the page's numbers are exact only up to 2^53); it is
// decoded to a JSON integer either way.
enum class ArgKind { Text, Bool, OptionalText, OptionalBool, Unsigned, Any, Settings };

struct ArgSpec {
  std::string_view key;
  ArgKind kind;
};

struct CommandSpec {
  std::string_view name;
  RunMode mode;
  std::span<const ArgSpec> args;
};

// The page's 35 commands, with how each runs and the arguments it takes.
std::span<const CommandSpec> command_table();
const CommandSpec* find_command(std::string_view name);

// The one-shot way back to the page. Either call may come from any thread;
// the shell hands the answer to the page on its main thread.
class Responder {
 public:
  virtual ~Responder() = default;
  virtual void resolve(std::string value_json) = 0;
  virtual void reject(std::string text) = 0;
};

struct CommandCall {
  std::string name;
  nlohmann::json args;  // the JSON object of camelCase arguments
  std::shared_ptr<Responder> reply;
  EventSink* app = nullptr;  // where the command's events go
  // Members that the page's text named twice within `args` (pointers relative
  // to it): the parsed value keeps only the last, so they are told apart here.
  std::vector<JsonDuplicate> repeated = {};
};

// One decoded value per argument of the command, in the table's order; an
// absent optional argument is null.
using CommandArgs = std::vector<nlohmann::json>;
using CommandBody = std::function<Result<nlohmann::ordered_json>(const CommandArgs&, EventSink&)>;

// From inside a command body: `action` runs on the body's thread once the call
// has been answered, so that the answer is on its way to the page before it.
// The self-update's end uses it: the page hears the answer before the
// application ends. Outside a body it runs at once.
void after_this_answer(std::function<void()> action);

// "invalid args `{key}` for command `{name}`: {reason}", or the values in order.
// A member named twice is "duplicate field `{}`" when it is an argument, lies
// inside one, or is a field of the settings; repeats among members the
// command does not know are ignored like those members.
Result<CommandArgs> decode_command_args(const CommandSpec& spec, const nlohmann::json& args,
                                        std::span<const JsonDuplicate> repeated = {});

using TaskRunner = std::function<void(std::function<void()>)>;

// Told about an exception that escaped a command body (a panic): the start-up
// wiring records it. The call is answered as a failure all the same.
using CommandPanicFn = std::function<void(std::exception_ptr)>;

// The answer to a call whose body panicked.
inline constexpr std::string_view kInternalErrorText = "Внутренняя ошибка лаунчера.";

class Dispatcher {
 public:
  // Async commands go to `tasks` (the worker pool unless a test passes its own).
  explicit Dispatcher(TaskRunner tasks = {});

  // Gives a command of the table its body. Bodies are set before the page runs.
  void set_body(std::string_view name, CommandBody body);

  // Until one is set, a panic in a body is only answered, never recorded.
  // Calls made after this see the new one.
  void set_panic_handler(CommandPanicFn handler);

  // True when the call is one of the commands with a body: the answer then goes
  // through the call's responder, exactly once. False for any other name, and
  // nothing is answered: the shell reports the name as not found.
  bool invoke(CommandCall call) const;

 private:
  TaskRunner tasks_;
  std::map<std::string, CommandBody, std::less<>> bodies_;
  GuardedSlot<CommandPanicFn> panic_handler_;
};

// The process's dispatcher, its bodies set by register_command_bodies.
Dispatcher& command_dispatcher();
bool invoke_handler(CommandCall call);

// Sets the body of every command built so far on the process's dispatcher.
void register_command_bodies(Dispatcher& dispatcher);

}  // namespace zelvik
