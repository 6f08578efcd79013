// Memory under sustained mixed load. Starts bench_mcp_serve (the program's MCP server on the demo
// desktop, in a temporary HOME) and drives it over loopback from 13 clients: valid calls of every
// tool (mutating ones included, each change undone), the protocol methods, 1-2 MB bodies, bodies over
// the limit, malformed bodies, bad headers, slow clients and bursts of connections. Every few seconds
// it samples the server's resident memory; when the load ends the server stands idle for a while and
// is sampled again. It prints RSS over time, its peak, RSS after the idle time and the requests sent
// with their answers. The run is bounded by its duration and a request count; clients wait at most
// 30 s for any answer.
//
//   bench_mcp_soak SERVE_BINARY [LOAD_SECONDS=900] [IDLE_SECONDS=60] [MAX_REQUESTS=2000000]
//
// Needs a network namespace of its own when the ports of the real servers are in use elsewhere; it
// binds a free port of its own choosing on 127.0.0.1.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// What the clients saw. A request "lost" had an answer due and got none.
struct Tally {
  std::atomic<std::uint64_t> requests{0}, ok{0}, refused{0}, server_errors{0}, lost{0}, tool_errors{0};
};

// Calls of each tool and how many the tool refused (an argument out of date under the other clients).
class ToolTally {
 public:
  void count(std::string_view tool, bool refused) {
    std::lock_guard lock(mutex_);
    auto& [calls, refusals] = tools_[std::string(tool)];
    ++calls;
    refusals += refused ? 1 : 0;
  }
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> counts() const {
    std::lock_guard lock(mutex_);
    return tools_;
  }

 private:
  mutable std::mutex mutex_;
  std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> tools_;
};

struct Run {
  std::uint16_t port = 0;
  Clock::time_point deadline;
  std::uint64_t max_requests = 0;
  Tally tally;
  ToolTally tools;
  bool going() const { return Clock::now() < deadline && tally.requests.load() < max_requests; }
};

struct Answer {
  int status = 0;  // 0: no answer
  std::string body;
  bool closing = false;  // the server ends the connection after it
};

// A blocking loopback connection that writes bytes as given and reads one final answer at a time.
class Connection {
 public:
  explicit Connection(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    timeval timeout{30, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    int one = 1;
    ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) close();
  }
  ~Connection() { close(); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool open() const { return fd_ >= 0; }

  bool write(std::string_view bytes) {
    while (open() && !bytes.empty()) {
      const ssize_t sent = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0) return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return open();
  }

  // The next answer that is not an interim 1xx one.
  Answer read() {
    for (;;) {
      const auto header_end = fill_until_header();
      if (!header_end) return {};
      Answer answer;
      const std::string header = pending_.substr(0, *header_end);
      if (header.size() < 12 || !header.starts_with("HTTP/1.")) return {};
      answer.status = std::atoi(header.c_str() + 9);
      std::string lower = header;
      std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
      std::size_t length = 0;
      if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
        length = std::strtoull(lower.c_str() + at + 17, nullptr, 10);
      }
      answer.closing = lower.find("\r\nconnection: close") != std::string::npos;
      pending_.erase(0, *header_end + 4);
      if (answer.status >= 100 && answer.status < 200) continue;
      if (!fill(length)) return {};
      answer.body = pending_.substr(0, length);
      pending_.erase(0, length);
      return answer;
    }
  }

  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    pending_.clear();
  }

 private:
  bool receive() {
    char chunk[64 * 1024];
    const ssize_t got = ::recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) return false;
    pending_.append(chunk, static_cast<std::size_t>(got));
    return true;
  }
  std::optional<std::size_t> fill_until_header() {
    for (;;) {
      if (auto end = pending_.find("\r\n\r\n"); end != std::string::npos) return end;
      if (!open() || pending_.size() > 64 * 1024 || !receive()) return std::nullopt;
    }
  }
  bool fill(std::size_t bytes) {
    while (pending_.size() < bytes) {
      if (!receive()) return false;
    }
    return true;
  }

  int fd_;
  std::string pending_;
};

std::string request_bytes(std::string_view method, std::string_view target, std::string_view body,
                          std::string_view extra_headers = "", std::string_view content_type = "application/json") {
  std::string bytes;
  bytes.reserve(body.size() + 256);
  bytes.append(method).append(" ").append(target).append(" HTTP/1.1\r\nHost: 127.0.0.1\r\n");
  if (!content_type.empty()) bytes.append("Content-Type: ").append(content_type).append("\r\n");
  if (method == "POST") bytes.append("Content-Length: ").append(std::to_string(body.size())).append("\r\n");
  bytes.append(extra_headers).append("\r\n").append(body);
  return bytes;
}

std::string rpc_body(const Json& id, std::string_view method, const Json& params = nullptr) {
  Json body = {{"jsonrpc", "2.0"}, {"method", method}};
  if (!id.is_null()) body["id"] = id;
  if (!params.is_null()) body["params"] = params;
  return body.dump();
}

// One client's connection and its counting. A fresh connection is opened when the last one closed.
class Client {
 public:
  explicit Client(Run& run) : run_(run) {}

  // Sends the bytes and reads the answer; a missing answer counts as lost.
  Answer exchange(std::string_view bytes) {
    if (!connection_ || !connection_->open()) connection_.emplace(run_.port);
    ++run_.tally.requests;
    Answer answer = connection_->write(bytes) ? connection_->read() : Answer{};
    count(answer);
    if (answer.status == 0 || answer.closing) connection_.reset();
    return answer;
  }

  // Writes the request in pieces with pauses between them, as a slow client does.
  Answer trickle(std::string_view bytes, std::size_t piece, std::chrono::milliseconds pause) {
    connection_.emplace(run_.port);
    ++run_.tally.requests;
    bool sent = true;
    for (std::size_t at = 0; sent && at < bytes.size(); at += piece) {
      sent = connection_->write(bytes.substr(at, piece));
      std::this_thread::sleep_for(pause);
    }
    Answer answer = sent ? connection_->read() : Answer{};
    count(answer);
    connection_.reset();
    return answer;
  }

  // A tools/call; the structured result, or null when the tool refused.
  Json call_tool(std::string_view name, const Json& arguments) {
    const Answer answer =
        exchange(request_bytes("POST", "/mcp", rpc_body(next_id_++, "tools/call", {{"name", name}, {"arguments", arguments}})));
    const Json reply = answer.status == 200 ? Json::parse(answer.body, nullptr, false) : Json();
    const bool refused = !reply.is_object() || !reply.contains("result") || reply["result"].value("isError", true);
    run_.tools.count(name, refused);
    if (refused) {
      ++run_.tally.tool_errors;
      return nullptr;
    }
    return reply["result"].value("structuredContent", Json());
  }

 private:
  void count(const Answer& answer) {
    if (answer.status == 0) ++run_.tally.lost;
    else if (answer.status >= 500) ++run_.tally.server_errors;
    else if (answer.status >= 400) ++run_.tally.refused;
    else ++run_.tally.ok;
  }

  Run& run_;
  std::optional<Connection> connection_;
  std::int64_t next_id_ = 1;
};

// Under five clients at once some changes miss their target (an index moved meanwhile) and are not
// undone; so that the workspace and the presets stay the size they started at, every layer and
// preset the clients made is removed here, last layer first.
void remove_leftovers(Client& client) {
  const Json state = client.call_tool("get_workspace_state", Json::object());
  if (state.is_object()) {
    for (const Json& screen : state["workspace"]["screens"]) {
      const Json& layers = screen["layers"];
      for (std::size_t i = layers.size(); i-- > 0;) {
        if (!layers[i].value("name", "").starts_with("soak")) continue;
        client.call_tool("delete_layer", {{"screen_id", screen.value("id", "")}, {"layer_index", i}});
      }
    }
  }
  const Json presets = client.call_tool("list_presets", Json::object());
  const Json list = presets.is_object() ? presets.value("presets", Json::array()) : presets;
  if (!list.is_array()) return;
  for (const Json& preset : list) {
    if (preset.value("name", "").starts_with("soak")) client.call_tool("delete_preset", {{"preset_id", preset.value("id", "")}});
  }
}

// Calls every tool: reads the workspace, makes changes on a layer of its own and takes them back,
// assigns and unassigns a window, and saves, renames, applies and deletes a preset.
void tool_client(Run& run, int seed) {
  Client client(run);
  std::mt19937 random(seed);
  while (run.going()) {
    const Json state = client.call_tool("get_workspace_state", Json::object());
    if (!state.is_object() || !state.contains("workspace")) continue;
    const Json& screens = state["workspace"]["screens"];
    if (!screens.is_array() || screens.empty()) continue;
    const Json& screen = screens[random() % screens.size()];
    const std::string screen_id = screen.value("id", "");
    const std::size_t layers = screen["layers"].size();
    const std::size_t active = screen.value("active_layer", std::size_t{0});
    client.call_tool("switch_layer", {{"screen_id", screen_id}, {"layer_index", active}});

    // A layer of this client's own, changed every way there is, then removed.
    if (!client.call_tool("add_layer", {{"screen_id", screen_id}, {"name", "soak"}}).is_null()) {
      const std::size_t mine = layers;
      client.call_tool("rename_layer", {{"screen_id", screen_id}, {"layer_index", mine}, {"name", "soak-renamed"}});
      client.call_tool("apply_section_template", {{"screen_id", screen_id}, {"layer_index", mine}, {"template_id", "quad"}});
      client.call_tool("add_section", {{"screen_id", screen_id}, {"layer_index", mine}});
      const Json after = client.call_tool("get_workspace_state", Json::object());
      std::vector<std::string> sections;
      if (after.is_object()) {
        for (const Json& s : after["workspace"]["screens"]) {
          if (s.value("id", "") != screen_id || s["layers"].size() <= mine) continue;
          for (const Json& section : s["layers"][mine]["sections"]) sections.push_back(section.value("id", ""));
        }
      }
      if (sections.size() >= 2) {
        const std::string& a = sections[0];
        const std::string& b = sections[1];
        client.call_tool("set_section_frame", {{"section_id", a}, {"x", 10}, {"y", 20}, {"width", 600}, {"height", 400}});
        client.call_tool("rename_section", {{"section_id", a}, {"name", "left"}});
        client.call_tool("set_section_shortcut", {{"section_id", a}, {"shortcut_key", 1 + random() % 9}});
        client.call_tool("split_section", {{"section_id", a}, {"axis", random() % 2 ? "vertical" : "horizontal"}});
        client.call_tool("merge_sections", {{"keep_id", a}, {"absorb_id", b}});
        const Json& windows = state["open_windows"];
        if (windows.is_array() && !windows.empty()) {
          const Json& window = windows[random() % windows.size()];
          const auto pid = window.value("pid", 0);
          client.call_tool("assign_window_to_section",
                           {{"pid", pid}, {"section_id", a}, {"cg_window_id", window.value("cg_window_id", 0)}, {"raise", false}});
          client.call_tool("focus_app", {{"pid", pid}});
          client.call_tool("tile_section", {{"section_id", a}});
          client.call_tool("tile_layer", {{"screen_id", screen_id}, {"layer_index", mine}});
          client.call_tool("unassign_app", {{"pid", pid}});
        }
        client.call_tool("delete_section", {{"section_id", sections.back()}});
      }
      client.call_tool("duplicate_layer", {{"screen_id", screen_id}, {"layer_index", mine}, {"copy_apps", false}});
      // The order names every layer the screen has now, the other clients' included.
      std::size_t count = 0;
      if (const Json now = client.call_tool("get_workspace_state", Json::object()); now.is_object()) {
        for (const Json& s : now["workspace"]["screens"]) {
          if (s.value("id", "") == screen_id) count = s["layers"].size();
        }
      }
      if (count >= 2) {
        std::vector<std::size_t> order;
        for (std::size_t i = 0; i < count; ++i) order.push_back(i);
        std::swap(order[count - 2], order[count - 1]);
        client.call_tool("reorder_layers", {{"screen_id", screen_id}, {"order", order}});
      }
      client.call_tool("delete_layer", {{"screen_id", screen_id}, {"layer_index", mine + 1}});
      client.call_tool("delete_layer", {{"screen_id", screen_id}, {"layer_index", mine}});
    }

    client.call_tool("list_presets", Json::object());
    const Json saved = client.call_tool("save_preset", {{"name", "soak " + std::to_string(seed)}});
    std::string preset_id;
    if (saved.is_object()) preset_id = saved.value("id", saved.value("preset_id", ""));
    if (preset_id.empty()) {
      const Json presets = client.call_tool("list_presets", Json::object());
      const Json& list = presets.is_object() ? presets.value("presets", Json::array()) : presets;
      if (list.is_array() && !list.empty()) preset_id = list.back().value("id", "");
    }
    if (!preset_id.empty()) {
      client.call_tool("rename_preset", {{"preset_id", preset_id}, {"name", "soak renamed"}});
      // Applying a preset replaces the workspace under every other client: now and then only.
      if (random() % 8 == 0) client.call_tool("apply_preset", {{"preset_id", preset_id}});
      client.call_tool("delete_preset", {{"preset_id", preset_id}});
    }
    if (random() % 8 == 0) client.call_tool("rehydrate_workspace", Json::object());
    remove_leftovers(client);
  }
}

// The protocol's own methods, the health route, and ids of every kind.
void protocol_client(Run& run) {
  Client client(run);
  const Json ids[] = {1, "abc", Json::array({1, 2}), Json::object({{"k", "v"}}), -7, 2.5};
  std::size_t turn = 0;
  while (run.going()) {
    const Json& id = ids[turn++ % std::size(ids)];
    client.exchange(request_bytes("POST", "/mcp", rpc_body(id, "initialize", {{"protocolVersion", "2024-11-05"}})));
    client.exchange(request_bytes("POST", "/", rpc_body(nullptr, "notifications/initialized")));
    client.exchange(request_bytes("POST", "/mcp", rpc_body(id, "tools/list")));
    client.exchange(request_bytes("POST", "/mcp", rpc_body(id, "ping")));
    client.exchange(request_bytes("POST", "/mcp", rpc_body(id, "no/such/method")));
    client.exchange(request_bytes("GET", "/health", "", "", ""));
  }
}

// A valid request of about `bytes` whose params are many small objects, so that the parsed document
// is large too; as ping, tools/list or a tools/call whose arguments the tool refuses.
std::string large_body(std::size_t bytes, int kind) {
  std::string item = R"({"name":"window","x":12.5,"y":40,"tags":["a","b","c"],"on":true})";
  std::string list;
  list.reserve(bytes + item.size());
  list += '[';
  while (list.size() < bytes) {
    if (list.size() > 1) list += ',';
    list += item;
  }
  list += ']';
  const std::string method = kind == 2 ? "tools/call" : kind == 1 ? "tools/list" : "ping";
  const std::string params = kind == 2 ? R"({"name":"get_workspace_state","arguments":{"padding":)" + list + "}}"
                                       : R"({"padding":)" + list + "}";
  return R"({"jsonrpc":"2.0","id":1,"method":")" + method + R"(","params":)" + params + "}";
}

// 1-2 MB bodies, and now and then one over the 2 MB limit.
void large_body_client(Run& run, int seed) {
  Client client(run);
  std::mt19937 random(seed);
  while (run.going()) {
    const std::size_t size = (1 << 20) + random() % (1 << 20) - 4096;
    if (random() % 10 == 0) {
      client.exchange(request_bytes("POST", "/mcp", std::string(2 * 1024 * 1024 + 1 + random() % 1024, ' ')));
    } else {
      client.exchange(request_bytes("POST", "/mcp", large_body(size, static_cast<int>(random() % 3))));
    }
  }
}

// Bodies that are not JSON, or not a JSON-RPC request.
void malformed_body_client(Run& run) {
  Client client(run);
  const std::string bodies[] = {
      "",
      "{",
      R"({"jsonrpc":"2.0","id":1,"method":"ping")",
      R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])",
      R"({"jsonrpc":2,"method":"ping"})",
      R"({"jsonrpc":"2.0"})",
      R"({"jsonrpc":"2.0","id":1,"id":2,"method":"ping"})",
      R"({"jsonrpc":"1.0","id":1,"method":"ping"})",
      "{\"jsonrpc\":\"2.0\",\"method\":\"\xff\xfe\"}",
      "1e400",
      std::string(200, '[') + std::string(200, ']'),
      std::string(100000, '[') + std::string(100000, ']'),
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"no_such_tool"}})",
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"switch_layer","arguments":{"screen_id":5}}})",
  };
  std::size_t turn = 0;
  while (run.going()) client.exchange(request_bytes("POST", "/mcp", bodies[turn++ % std::size(bodies)]));
}

// Headers the server refuses: media types, foreign callers, framing and size.
void bad_header_client(Run& run) {
  Client client(run);
  const std::string ping = rpc_body(1, "ping");
  const std::string length = "Content-Length: " + std::to_string(ping.size()) + "\r\n";
  const std::string requests[] = {
      request_bytes("POST", "/mcp", ping, "", "text/plain"),
      request_bytes("POST", "/mcp", ping, "", ""),
      request_bytes("POST", "/mcp", ping, "Origin: http://evil.example\r\n"),
      "POST /mcp HTTP/1.1\r\nHost: evil.example\r\nContent-Type: application/json\r\n" + length + "\r\n" + ping,
      "POST /mcp HTTP/1.1\r\nContent-Type: application/json\r\n" + length + "\r\n" + ping,
      request_bytes("POST", "/mcp", ping, "X-Filler: " + std::string(20000, 'x') + "\r\n"),
      "POST /mcp HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: 5\r\nContent-Length: 7\r\n\r\nabcdefg",
      "GARBAGE\r\n\r\n",
      request_bytes("GET", "/mcp", "", "", ""),
      request_bytes("GET", "/nothing", "", "", ""),
      request_bytes("POST", "/mcp", std::string(3 * 1024 * 1024, 'x')),
  };
  std::size_t turn = 0;
  while (run.going()) client.exchange(requests[turn++ % std::size(requests)]);
}

// Requests written a few bytes at a time, with pauses.
void slow_client(Run& run, int seed) {
  Client client(run);
  std::mt19937 random(seed);
  while (run.going()) {
    const std::string body = random() % 2 ? rpc_body(1, "tools/call", {{"name", "get_workspace_state"}})
                                          : large_body(16 * 1024 + random() % (48 * 1024), 0);
    client.trickle(request_bytes("POST", "/mcp", body), 512 + random() % 4096, std::chrono::milliseconds(5 + random() % 20));
  }
}

// Now and then many connections at once, each with a request or two.
void burst_client(Run& run, int seed) {
  std::mt19937 random(seed);
  while (run.going()) {
    const int width = 32 + static_cast<int>(random() % 64);
    std::vector<std::thread> burst;
    for (int i = 0; i < width; ++i) {
      burst.emplace_back([&run, i] {
        Client client(run);
        const std::string body = i % 3 == 0 ? rpc_body(i, "tools/call", {{"name", "get_workspace_state"}})
                                 : i % 3 == 1 ? rpc_body(i, "tools/list")
                                              : large_body(256 * 1024, 0);
        for (int n = 0; n < 2 && run.going(); ++n) client.exchange(request_bytes("POST", "/mcp", body));
      });
    }
    for (auto& thread : burst) thread.join();
    std::this_thread::sleep_for(std::chrono::milliseconds(200 + random() % 800));
  }
}

std::uint64_t resident_kib(pid_t pid, const char* field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with(field)) return std::strtoull(line.c_str() + std::strlen(field), nullptr, 10);
  }
  return 0;
}

struct Server {
  pid_t pid = -1;
  int input = -1;  // closing it stops the server
  std::uint16_t port = 0;
};

std::optional<Server> start_server(const std::string& binary, const std::filesystem::path& home, int seconds) {
  int to_child[2], from_child[2];
  if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) return std::nullopt;
  const pid_t pid = ::fork();
  if (pid < 0) return std::nullopt;
  if (pid == 0) {
    ::dup2(to_child[0], STDIN_FILENO);
    ::dup2(from_child[1], STDOUT_FILENO);
    const std::string bound = std::to_string(seconds);
    ::execl(binary.c_str(), binary.c_str(), "0", bound.c_str(), home.c_str(), static_cast<char*>(nullptr));
    std::_Exit(127);
  }
  ::close(to_child[0]);
  ::close(from_child[1]);
  std::string line;
  char byte;
  while (::read(from_child[0], &byte, 1) == 1 && byte != '\n') line += byte;
  ::close(from_child[0]);
  const int port = std::atoi(line.c_str());
  if (port <= 0) return std::nullopt;
  return Server{pid, to_child[1], static_cast<std::uint16_t>(port)};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 5) {
    std::fprintf(stderr, "usage: %s SERVE_BINARY [LOAD_SECONDS=900] [IDLE_SECONDS=60] [MAX_REQUESTS=2000000]\n", argv[0]);
    return 2;
  }
  const int load_seconds = argc > 2 ? std::atoi(argv[2]) : 900;
  const int idle_seconds = argc > 3 ? std::atoi(argv[3]) : 60;
  const std::uint64_t max_requests = argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 2'000'000;
  ::signal(SIGPIPE, SIG_IGN);

  const auto home = std::filesystem::temp_directory_path() / ("korvanta-soak-" + std::to_string(::getpid()));
  std::filesystem::create_directories(home);
  auto server = start_server(argv[1], home, load_seconds + idle_seconds + 120);
  if (!server) {
    std::fprintf(stderr, "mcp_soak: the server did not start\n");
    return 1;
  }
  std::printf("server pid %d on port %u; %d s of load, then %d s idle\n", server->pid, server->port, load_seconds,
              idle_seconds);
  std::printf("%8s %10s %10s\n", "seconds", "rss_mib", "requests");

  Run run;
  run.port = server->port;
  run.max_requests = max_requests;
  const auto start = Clock::now();
  run.deadline = start + std::chrono::seconds(load_seconds);

  std::vector<std::thread> clients;
  for (int i = 0; i < 5; ++i) clients.emplace_back([&run, i] { tool_client(run, 100 + i); });
  clients.emplace_back([&run] { protocol_client(run); });
  for (int i = 0; i < 2; ++i) clients.emplace_back([&run, i] { large_body_client(run, 200 + i); });
  clients.emplace_back([&run] { malformed_body_client(run); });
  clients.emplace_back([&run] { bad_header_client(run); });
  clients.emplace_back([&run] { slow_client(run, 300); });
  for (int i = 0; i < 2; ++i) clients.emplace_back([&run, i] { burst_client(run, 400 + i); });

  const auto mib = [](std::uint64_t kib) { return static_cast<double>(kib) / 1024.0; };
  std::uint64_t peak = 0;
  auto sample = [&] {
    const std::uint64_t rss = resident_kib(server->pid, "VmRSS:");
    peak = std::max(peak, rss);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%8.0f %10.1f %10llu\n", seconds, mib(rss), static_cast<unsigned long long>(run.tally.requests.load()));
    std::fflush(stdout);
    return rss;
  };
  sample();
  while (run.going()) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(Clock::now() - start).count();
    if (elapsed % 10 == 0) sample();
  }
  for (auto& client : clients) client.join();
  const std::uint64_t at_end = sample();
  std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
  const std::uint64_t idle = sample();
  peak = std::max(peak, resident_kib(server->pid, "VmHWM:"));

  const Tally& t = run.tally;
  std::printf("rss at end of load: %.1f MiB\n", mib(at_end));
  std::printf("rss peak (VmHWM): %.1f MiB\n", mib(peak));
  std::printf("rss after %d s idle: %.1f MiB\n", idle_seconds, mib(idle));
  std::printf("requests %llu: 2xx/3xx %llu, 4xx %llu, 5xx %llu, no answer %llu; tool calls the tool refused %llu\n",
              static_cast<unsigned long long>(t.requests.load()), static_cast<unsigned long long>(t.ok.load()),
              static_cast<unsigned long long>(t.refused.load()), static_cast<unsigned long long>(t.server_errors.load()),
              static_cast<unsigned long long>(t.lost.load()), static_cast<unsigned long long>(t.tool_errors.load()));

  std::printf("tool calls (refused):");
  for (const auto& [tool, counts] : run.tools.counts()) {
    std::printf(" %s %llu (%llu)", tool.c_str(), static_cast<unsigned long long>(counts.first),
                static_cast<unsigned long long>(counts.second));
  }
  std::printf("\n");

  ::close(server->input);
  int status = 0;
  ::waitpid(server->pid, &status, 0);
  std::error_code ignored;
  std::filesystem::remove_all(home, ignored);
  return t.server_errors.load() == 0 && t.lost.load() == 0 ? 0 : 1;
}
