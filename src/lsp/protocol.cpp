/*
 * Runs one JSON-RPC endpoint over framed input: each frame is parsed, checked and dispatched by
 * method name to a registered handler, and every reply, error and notification goes out as a frame
 * through out_. state_ orders the lifecycle: waiting until an initialize succeeds, then running,
 * shutting down after shutdown, and exited after exit or the end of input. Serve drives it,
 * feeding frames to Receive and idle time to Idle.
 */
#include "lsp/protocol.h"

#include <exception>
#include <utility>

namespace stackrun::lsp {

namespace {

constexpr std::string_view kInitialize = "initialize";
constexpr std::string_view kShutdown = "shutdown";
constexpr std::string_view kExit = "exit";
constexpr std::string_view kLogMessage = "window/logMessage";
// The type values that window/logMessage uses for errors and warnings in the Language Server
// Protocol.
constexpr int kLogError = 1;
constexpr int kLogWarning = 2;

constexpr std::string_view kNotJson = "the message is no JSON: ";
constexpr std::string_view kBadHeader =
    "skipped a header without a valid Content-Length (at most 1 GiB): ";
constexpr std::string_view kSkippedBytes = "skipped bytes that were no frame header";
constexpr std::string_view kNotObject = "a message must be a JSON object";
constexpr std::string_view kNoVersion = "a message must carry \"jsonrpc\": \"2.0\"";
constexpr std::string_view kBadId = "a request id must be an integer or a string";
constexpr std::string_view kNoMethod = "a message needs a method name";
constexpr std::string_view kBadParams = "params must be an object or an array";
constexpr std::string_view kUnknownMethod = "no such method: ";
constexpr std::string_view kNotInitialized =
    "the server is not initialized: initialize comes first";
constexpr std::string_view kInitializedTwice = "the server is initialized already";
constexpr std::string_view kShuttingDown = "the server is shutting down: only exit may follow";
// How much of a bad header is quoted back in the error.
constexpr size_t kExcerptBytes = 80;

std::string Concat(std::string_view first, std::string_view second) {
  std::string text(first);
  text.append(second);
  return text;
}

/// The message of a JSON exception without its "[json.exception.x.n] " tag.
std::string Describe(const Json::exception& error) {
  // For example, "[json.exception.type_error.302] type must be string" becomes "type must be
  // string"; a text without "] " stays whole.
  const std::string_view text = error.what();
  const size_t tagEnd = text.find("] ");
  return std::string(tagEnd == std::string_view::npos ? text : text.substr(tagEnd + 2));
}

// Ids that are null, floats, booleans, objects or arrays are refused.
bool IsValidId(const Json& id) { return id.is_number_integer() || id.is_string(); }

bool HasVersion(const Json& message) {
  const auto version = message.find("jsonrpc");
  return version != message.end() && *version == "2.0";
}

}  // namespace

void Endpoint::On(std::string method, Handler handler) {
  // A later registration for the same method replaces the earlier one.
  handlers_[std::move(method)] = std::move(handler);
}

void Endpoint::Receive(const Frame& frame) {
  switch (frame.kind) {
    case Frame::Kind::kMessage:
      // Skipped bytes are reported with a null id, and the message after them is still read.
      if (frame.skipped) SendError(nullptr, ErrorCode::kParseError, kSkippedBytes);
      ReceiveBody(frame.body);
      return;
    case Frame::Kind::kBadHeader:
      SendError(nullptr, ErrorCode::kParseError,
                Concat(kBadHeader, std::string_view(frame.body).substr(0, kExcerptBytes)));
      return;
    case Frame::Kind::kEnd: state_ = State::kExited; return;
  }
}

void Endpoint::Idle() {
  // Idle work runs only while running. An exception from it is logged, so the serve loop goes on.
  if (state_ != State::kRunning || !idle_) return;
  try {
    idle_();
  } catch (const std::exception& error) {
    Log(error.what());
  }
}

void Endpoint::Notify(std::string_view method, Json params) {
  Send({{"jsonrpc", "2.0"}, {"method", method}, {"params", std::move(params)}});
}

// The keys in the order Json writes them, sorted, so that a message reads the same either way.
void Endpoint::Notify(std::string_view method, const JsonText& params) {
  // params is already JSON text and goes in unchanged; the method name is dumped so that it is
  // quoted and escaped.
  WriteFrame(out_,
             {"{\"jsonrpc\":\"2.0\",\"method\":", Dump(method), ",\"params\":", params.text, "}"});
}

void Endpoint::Request(std::string_view method, Json params) {
  // The server's ids are strings of their own, so that they never look like a client's.
  const std::string id = "stackrun-" + std::to_string(++requestsSent_);
  Json message = {{"jsonrpc", "2.0"}, {"id", id}, {"method", method}};
  // A null params is left out of the request.
  if (!params.is_null()) message["params"] = std::move(params);
  Send(message);
}

void Endpoint::ReceiveBody(std::string_view body) {
  Json message;
  try {
    message = Json::parse(body);
  } catch (const Json::exception& error) {
    // The id cannot be read from text that is no JSON, so the error carries a null id.
    return SendError(nullptr, ErrorCode::kParseError, Concat(kNotJson, Describe(error)));
  }
  ReceiveMessage(message);
}

void Endpoint::ReceiveMessage(const Json& message) {
  if (!message.is_object()) return SendError(nullptr, ErrorCode::kInvalidRequest, kNotObject);
  const auto id = message.find("id");
  const bool request = id != message.end();
  // The checks run in this order so that an error carries the request's id once that id is known
  // to be valid. {"id": 1} without "jsonrpc" gets an error with id 1, while {"id": 1.5} gets one
  // with a null id.
  if (request && !IsValidId(*id)) return SendError(nullptr, ErrorCode::kInvalidRequest, kBadId);
  const Json replyId = request ? *id : Json();
  if (!HasVersion(message)) return SendError(replyId, ErrorCode::kInvalidRequest, kNoVersion);
  const auto method = message.find("method");
  // A message with a result or an error answers a request: the server's requests are refreshes,
  // whose answers tell nothing.
  if (method == message.end() && (message.contains("result") || message.contains("error"))) {
    return;
  }
  if (method == message.end() || !method->is_string()) {
    return SendError(replyId, ErrorCode::kInvalidRequest, kNoMethod);
  }
  const auto params = message.find("params");
  const Json noParams;
  // Absent params count as null, and handlers receive that null.
  const Json& given = params == message.end() ? noParams : *params;
  if (!given.is_null() && !given.is_object() && !given.is_array()) {
    return SendError(replyId, ErrorCode::kInvalidParams, kBadParams);
  }
  // Any valid id makes the message a request, which always gets a reply; a message without an id
  // is a notification.
  if (request) return ReceiveRequest(*id, method->get<std::string>(), given);
  ReceiveNotification(method->get<std::string>(), given);
}

void Endpoint::ReceiveRequest(const Json& id, const std::string& method, const Json& params) {
  const Reply admitted = Admit(method);
  if (std::holds_alternative<Failure>(admitted)) return Respond(id, admitted);
  if (method == kShutdown) {
    state_ = State::kShuttingDown;
    shutdownReceived_ = true;
    return Respond(id, nullptr);
  }
  if (method == kExit) {
    // An exit sent as a request is answered before the state turns to exited.
    Respond(id, nullptr);
    state_ = State::kExited;
    return;
  }
  const Reply reply = Call(method, params);
  // Only a successful initialize moves the state on; after a failed one the server keeps waiting,
  // and another initialize may follow.
  if (method == kInitialize && !std::holds_alternative<Failure>(reply)) state_ = State::kRunning;
  Respond(id, reply);
}

void Endpoint::ReceiveNotification(const std::string& method, const Json& params) {
  if (method == kExit) {
    state_ = State::kExited;
    return;
  }
  // Before initialize and after shutdown notifications are dropped, and so are those of
  // methods this server does not serve ("$/cancelRequest" and the like).
  if (state_ != State::kRunning || !handlers_.contains(method)) return;
  const Reply reply = Call(method, params);
  // A notification gets no reply, so a handler's failure can only be logged.
  if (const auto* failure = std::get_if<Failure>(&reply)) {
    Log(method + ": " + failure->message);
  }
}

Reply Endpoint::Admit(const std::string& method) const {
  // nullptr admits the method. Waiting admits only initialize, running admits anything but
  // initialize, and shutting down or exited admits only exit.
  switch (state_) {
    case State::kWaiting:
      if (method == kInitialize) return nullptr;
      return Failure{ErrorCode::kServerNotInitialized, std::string(kNotInitialized)};
    case State::kRunning:
      if (method == kInitialize)
        return Failure{ErrorCode::kInvalidRequest, std::string(kInitializedTwice)};
      return nullptr;
    case State::kShuttingDown:
    case State::kExited:
      if (method == kExit) return nullptr;
      return Failure{ErrorCode::kInvalidRequest, std::string(kShuttingDown)};
  }
  return nullptr;
}

Reply Endpoint::Call(const std::string& method, const Json& params) {
  const auto handler = handlers_.find(method);
  if (handler == handlers_.end()) {
    return Failure{ErrorCode::kMethodNotFound, Concat(kUnknownMethod, method)};
  }
  try {
    // Json::exception derives from std::exception, so it is caught first. Errors reading params,
    // such as a missing key or a wrong type, become InvalidParams; anything else becomes
    // RequestFailed.
    return handler->second(params);
  } catch (const Json::exception& error) {
    return Failure{ErrorCode::kInvalidParams, Describe(error)};
  } catch (const std::exception& error) {
    return Failure{ErrorCode::kRequestFailed, error.what()};
  }
}

void Endpoint::Respond(const Json& id, const Reply& reply) {
  if (const auto* failure = std::get_if<Failure>(&reply)) {
    return SendError(id, failure->code, failure->message);
  }
  if (const auto* text = std::get_if<JsonText>(&reply)) {
    // A pre-written result is spliced in with its keys in sorted order, matching what Dump writes
    // in the Json case.
    WriteFrame(out_, {"{\"id\":", Dump(id), ",\"jsonrpc\":\"2.0\",\"result\":", text->text, "}"});
    return;
  }
  Send({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::get<Json>(reply)}});
}

void Endpoint::SendError(const Json& id, ErrorCode code, std::string_view message) {
  const Json error = {{"code", static_cast<int>(code)}, {"message", message}};
  Send({{"jsonrpc", "2.0"}, {"id", id}, {"error", error}});
}

void Endpoint::Log(std::string_view message) {
  Notify(kLogMessage, {{"type", kLogError}, {"message", message}});
}

void Endpoint::Warn(std::string_view message) {
  Notify(kLogMessage, {{"type", kLogWarning}, {"message", message}});
}

void Endpoint::Send(const Json& message) { WriteFrame(out_, Dump(message)); }

std::string Dump(const Json& value) {
  // Texts from the program may hold bytes that are no UTF-8; they go out as U+FFFD.
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

int Serve(FrameReader& in, Endpoint& endpoint) {
  in.WhenIdle([&endpoint] { endpoint.Idle(); });
  while (endpoint.running()) endpoint.Receive(in.Next());
  return endpoint.exitCode();
}

}  // namespace stackrun::lsp
