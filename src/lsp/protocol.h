#pragma once

// The protocol layer: JSON-RPC messages over frames, a table of method name -> handler, request
// ids, error responses by code, and the initialize/shutdown/exit lifecycle. It knows no feature:
// handlers get the params of a message and give back a result or a failure.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>

#include "lsp/transport.h"

namespace stackrun::lsp {

using Json = nlohmann::json;

enum class ErrorCode : int {
  kParseError = -32700,
  kInvalidRequest = -32600,
  kMethodNotFound = -32601,
  kInvalidParams = -32602,
  kServerNotInitialized = -32002,
  kRequestFailed = -32803,
};

/// Why a request got no result.
struct Failure {
  ErrorCode code;
  std::string message;
};

/// A JSON value already written as text (see JsonWriter): answers too large to build as Json
/// values first go out as they are.
struct JsonText {
  std::string text;
};

/// What a handler gives back. For a notification the result is dropped, and a failure is
/// reported to the client's log.
using Reply = std::variant<Json, Failure, JsonText>;

/// |value| as compact JSON text, bytes that are no UTF-8 written as U+FFFD: how every message
/// goes out.
std::string Dump(const Json& value);
using Handler = std::function<Reply(const Json& params)>;

/// One end of a connection: takes the frames a FrameReader gives, calls the handler of each
/// message's method and writes responses and notifications as frames. Nothing a client sends
/// ends it but `exit`.
class Endpoint {
 public:
  explicit Endpoint(ByteSink& out) : out_(out) {}

  /// Serves |method| with |handler|, for requests and notifications alike. The handler of
  /// "initialize" runs once, before any other; its result moves the endpoint into service.
  void On(std::string method, Handler handler);
  /// Calls |idle| when Idle is called while the endpoint is in service.
  void OnIdle(std::function<void()> idle) { idle_ = std::move(idle); }
  void Receive(const Frame& frame);
  /// The input holds no more messages for now: the moment for work put off while more were
  /// waiting.
  void Idle();
  /// Sends a notification to the client.
  void Notify(std::string_view method, Json params);
  void Notify(std::string_view method, const JsonText& params);
  /// Sends a request to the client, such as a refresh, with |params| unless they are null; its
  /// response is read and dropped.
  void Request(std::string_view method, Json params = nullptr);
  /// Writes |message| to the client's log as a warning.
  void Warn(std::string_view message);

  bool running() const { return state_ != State::kExited; }
  /// 0 after `shutdown`, 1 when the connection ends without one.
  int exitCode() const { return shutdownReceived_ ? 0 : 1; }

 private:
  enum class State : uint8_t { kWaiting, kRunning, kShuttingDown, kExited };

  void ReceiveBody(std::string_view body);
  void ReceiveMessage(const Json& message);
  void ReceiveRequest(const Json& id, const std::string& method, const Json& params);
  void ReceiveNotification(const std::string& method, const Json& params);
  /// The lifecycle's verdict on a request for |method|, or a Json null when it may run.
  Reply Admit(const std::string& method) const;
  Reply Call(const std::string& method, const Json& params);
  void Respond(const Json& id, const Reply& reply);
  void SendError(const Json& id, ErrorCode code, std::string_view message);
  void Log(std::string_view message);
  void Send(const Json& message);

  ByteSink& out_;
  std::unordered_map<std::string, Handler> handlers_;
  std::function<void()> idle_;
  State state_ = State::kWaiting;
  bool shutdownReceived_ = false;
  int64_t requestsSent_ = 0;
};

/// Reads and handles frames until `exit` or the end of the input, telling |endpoint| when it is
/// idle (before every read that may wait); the process's exit status.
int Serve(FrameReader& in, Endpoint& endpoint);

}  // namespace stackrun::lsp
