#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <utility>
#include <vector>

#include "engine/core/json/json_mismatch.hpp"
#include "engine/core/runtime/worker_pool.hpp"
#include "engine/core/settings/settings.hpp"

namespace zelvik {
namespace {

using nlohmann::json;

// An unsigned 64-bit integer: a JSON integer, or a text of decimal digits.
// The page's numbers are exact only up to 2^53, so an account number comes as
// its digits and stays exact here.
Result<uint64_t> decode_unsigned(const json& value) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer()) {
    if (value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
    return fail(fmt::format("invalid value: integer `{}`, expected u64", value.dump()));
  }
  if (!value.is_string()) return fail(json_type_error(value, "u64"));
  const std::string& text = value.get_ref<const std::string&>();
  if (text.empty() || !std::ranges::all_of(text, [](char c) { return c >= '0' && c <= '9'; })) {
    return fail(json_type_error(value, "u64"));
  }
  uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) {
    return fail(fmt::format("invalid value: string {}, expected u64",
                            value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
  }
  return number;
}

// Empty when the value fits the kind, else the reader's description of the mismatch.
std::string mismatch(ArgKind kind, const json& value) {
  switch (kind) {
    case ArgKind::Text:
      return value.is_string() ? "" : json_type_error(value, "a string");
    case ArgKind::Bool:
      return value.is_boolean() ? "" : json_type_error(value, "a boolean");
    case ArgKind::OptionalText:
      return value.is_null() || value.is_string() ? "" : json_type_error(value, "a string");
    case ArgKind::OptionalBool:
      return value.is_null() || value.is_boolean() ? "" : json_type_error(value, "a boolean");
    case ArgKind::Unsigned: {
      auto number = decode_unsigned(value);
      return number ? "" : number.error();
    }
    case ArgKind::Any:
      return "";
    case ArgKind::Settings:
      // Decoded whole by the settings reader (below).
      return "";
  }
  return "";
}

// The first flaw that a repeated member makes in one argument: the argument
// itself named twice, or any repeat inside its value. A settings object is
// left to the settings reader, which knows its own fields.
std::string repeat_in(const ArgSpec& arg, std::span<const JsonDuplicate> repeated) {
  const std::string own = json_pointer_segment(arg.key);
  for (const auto& repeat : repeated) {
    if (repeat.pointer.empty() && repeat.key == arg.key) return fmt::format("duplicate field `{}`", arg.key);
    if (arg.kind == ArgKind::Settings) continue;
    if (repeat.pointer == own || repeat.pointer.starts_with(own + "/")) {
      return fmt::format("duplicate field `{}`", repeat.key);
    }
  }
  return "";
}

std::vector<std::string> keys_repeated_at(std::span<const JsonDuplicate> repeated, std::string_view pointer) {
  std::vector<std::string> keys;
  for (const auto& repeat : repeated) {
    if (repeat.pointer == pointer) keys.push_back(repeat.key);
  }
  return keys;
}

bool is_optional(ArgKind kind) { return kind == ArgKind::OptionalText || kind == ArgKind::OptionalBool; }

// What the body running on this thread asked to do once its call is answered.
thread_local std::vector<std::function<void()>>* after_answer_actions = nullptr;

void run_command(const CommandSpec& spec, const CommandBody& body, const CommandCall& call,
                 const CommandPanicFn& on_panic) {
  auto args = decode_command_args(spec, call.args, call.repeated);
  if (!args) {
    call.reply->reject(std::move(args.error()));
    return;
  }
  Result<nlohmann::ordered_json> outcome = fail(std::string(kInternalErrorText));
  std::vector<std::function<void()>> after_answer;
  // A synchronous body may run inside another body's thread: its own list is kept apart.
  auto* const outer_actions = std::exchange(after_answer_actions, &after_answer);
  try {
    outcome = body(*args, *call.app);
  } catch (...) {
    // A body that throws answers like any failure; the exception ends here,
    // after the panic handler has seen it.
    if (on_panic) {
      try {
        on_panic(std::current_exception());
      } catch (...) {
        // Recording is best effort; the answer still goes out.
      }
    }
  }
  after_answer_actions = outer_actions;
  if (outcome) {
    call.reply->resolve(outcome->dump(-1, ' ', false, json::error_handler_t::replace));
  } else {
    call.reply->reject(std::move(outcome.error()));
  }
  for (auto& action : after_answer) action();
}

class NullSink : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace

void after_this_answer(std::function<void()> action) {
  if (after_answer_actions != nullptr) {
    after_answer_actions->push_back(std::move(action));
  } else {
    action();
  }
}

Result<CommandArgs> decode_command_args(const CommandSpec& spec, const json& args,
                                        std::span<const JsonDuplicate> repeated) {
  CommandArgs values;
  for (const ArgSpec& arg : spec.args) {
    auto bad = [&](const std::string& reason) {
      return fail(fmt::format("invalid args `{}` for command `{}`: {}", arg.key, spec.name, reason));
    };
    auto member = args.is_object() ? args.find(arg.key) : args.end();
    if (!args.is_object() || member == args.end()) {
      if (is_optional(arg.kind)) {
        values.emplace_back(nullptr);
        continue;
      }
      return bad(fmt::format("command {} missing required key {}", spec.name, arg.key));
    }
    if (std::string reason = repeat_in(arg, repeated); !reason.empty()) return bad(reason);
    if (std::string reason = mismatch(arg.kind, *member); !reason.empty()) return bad(reason);
    if (arg.kind == ArgKind::Settings) {
      auto settings = settings_from_json(*member, keys_repeated_at(repeated, json_pointer_segment(arg.key)));
      if (!settings) return bad(settings.error());
    }
    if (arg.kind == ArgKind::Unsigned) {
      values.emplace_back(*decode_unsigned(*member));
    } else {
      values.push_back(*member);
    }
  }
  return values;
}

Dispatcher::Dispatcher(TaskRunner tasks) : tasks_(std::move(tasks)) {
  if (!tasks_) tasks_ = [](std::function<void()> job) { worker_pool().post(std::move(job)); };
}

void Dispatcher::set_body(std::string_view name, CommandBody body) {
  if (find_command(name)) bodies_[std::string(name)] = std::move(body);
}

void Dispatcher::set_panic_handler(CommandPanicFn handler) { panic_handler_.set(std::move(handler)); }

bool Dispatcher::invoke(CommandCall call) const {
  const CommandSpec* spec = find_command(call.name);
  if (!spec || !call.reply) return false;
  auto found = bodies_.find(spec->name);
  if (found == bodies_.end()) return false;
  if (!call.app) {
    static NullSink nowhere;
    call.app = &nowhere;
  }
  CommandPanicFn on_panic = panic_handler_.get().value_or(CommandPanicFn{});
  if (spec->mode == RunMode::Sync) {
    run_command(*spec, found->second, call, on_panic);
  } else {
    tasks_([spec, body = found->second, call = std::move(call), on_panic = std::move(on_panic)] {
      run_command(*spec, body, call, on_panic);
    });
  }
  return true;
}

Dispatcher& command_dispatcher() {
  static Dispatcher dispatcher;
  return dispatcher;
}

bool invoke_handler(CommandCall call) { return command_dispatcher().invoke(std::move(call)); }

}  // namespace zelvik
