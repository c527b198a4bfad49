#include "commands/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "engine/core/runtime/worker_pool.hpp"

namespace zelvik {
namespace {

using nlohmann::json;

std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// How the JSON reader names a value it did not expect.
std::string unexpected(const json& value) {
  switch (value.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case json::value_t::string:
      return fmt::format("string {}", json_text(value));
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
      return fmt::format("integer `{}`", json_text(value));
    case json::value_t::number_float:
      return fmt::format("floating point `{}`", json_text(value));
    case json::value_t::array:
      return "sequence";
    default:
      return "map";
  }
}

std::string type_error(const json& value, std::string_view expected) {
  return fmt::format("invalid type: {}, expected {}", unexpected(value), expected);
}

// A signed 64-bit integer: a JSON integer, or a text of decimal digits with an
// optional leading "-". The page's numbers are exact only up to 2^53, so a
// larger account number comes as its digits and stays exact here.
Result<int64_t> decode_integer(const json& value) {
  if (value.is_number_unsigned()) {
    if (value.get<uint64_t>() <= uint64_t(INT64_MAX)) return static_cast<int64_t>(value.get<uint64_t>());
    return fail(fmt::format("invalid value: integer `{}`, expected i64", json_text(value)));
  }
  if (value.is_number_integer()) return value.get<int64_t>();
  if (!value.is_string()) return fail(type_error(value, "i64"));
  const std::string& text = value.get_ref<const std::string&>();
  const std::string_view digits = text.starts_with('-') ? std::string_view(text).substr(1) : text;
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) {
    return fail(type_error(value, "i64"));
  }
  int64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error != std::errc() || end != text.data() + text.size()) {
    return fail(fmt::format("invalid value: string {}, expected i64", json_text(value)));
  }
  return number;
}

// Empty when the value fits the kind, else the reader's description of the mismatch.
std::string mismatch(ArgKind kind, const json& value) {
  switch (kind) {
    case ArgKind::Text:
      return value.is_string() ? "" : type_error(value, "a string");
    case ArgKind::Bool:
      return value.is_boolean() ? "" : type_error(value, "a boolean");
    case ArgKind::OptionalText:
      return value.is_null() || value.is_string() ? "" : type_error(value, "a string");
    case ArgKind::OptionalBool:
      return value.is_null() || value.is_boolean() ? "" : type_error(value, "a boolean");
    case ArgKind::Integer: {
      auto number = decode_integer(value);
      return number ? "" : number.error();
    }
    case ArgKind::Any:
      return "";
    case ArgKind::Settings:
      return value.is_object() || value.is_array() ? "" : type_error(value, "struct Settings");
  }
  return "";
}

bool is_optional(ArgKind kind) { return kind == ArgKind::OptionalText || kind == ArgKind::OptionalBool; }

void run_command(const CommandSpec& spec, const CommandBody& body, const CommandCall& call,
                 const CommandPanicFn& on_panic) {
  auto args = decode_command_args(spec, call.args);
  if (!args) {
    call.reply->reject(std::move(args.error()));
    return;
  }
  Result<nlohmann::ordered_json> outcome = fail(std::string(kInternalErrorText));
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
  if (outcome) {
    call.reply->resolve(outcome->dump(-1, ' ', false, json::error_handler_t::replace));
  } else {
    call.reply->reject(std::move(outcome.error()));
  }
}

class NullSink : public EventSink {
 public:
  void emit(std::string_view, std::string) override {}
};

}  // namespace

Result<CommandArgs> decode_command_args(const CommandSpec& spec, const json& args) {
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
    if (std::string reason = mismatch(arg.kind, *member); !reason.empty()) return bad(reason);
    if (arg.kind == ArgKind::Integer) {
      values.emplace_back(*decode_integer(*member));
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
