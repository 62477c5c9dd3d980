#pragma once
// The fake web service (tests/fixtures/fake_service.py) run as a child
// process on 127.0.0.1 for one test, with its control interface.
#include <string>
#include <vector>

#include "base/json.h"

namespace vexlo::test {

class FakeService {
 public:
  FakeService();  // starts it and waits for its port
  // Serves HTTPS with a certificate and key (PEM files).
  FakeService(const std::string& tls_cert, const std::string& tls_key);
  // Runs another fixture of tests/fixtures that prints its port the same way
  // (fake_mcp_http.py, which shares the control interface; mcp/serve_http.mjs
  // with /usr/bin/node as its program).
  struct Fixture {
    std::string script;
    std::string program;  // empty: Python
  };
  explicit FakeService(const Fixture& fixture);
  ~FakeService();  // ends it
  FakeService(const FakeService&) = delete;
  FakeService& operator=(const FakeService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:<port>" ("https://..." with TLS).
  std::string origin() const;

  // Queues scripted replies (one object or an array; see the README).
  void script(const json& replies);
  // Every request so far: [{method, path, headers, body}].
  json requests();
  // Forgets scripts, requests and tokens.
  void reset();
  // A token the service accepts, issued without a login.
  std::string issue_token();
  // One call of the control interface; the reply's JSON body.
  json control(const std::string& name, const json& body = nullptr);

 private:
  void start(const Fixture& fixture, std::vector<std::string> extra_args);
  int pid_ = -1;
  int port_ = 0;
  bool tls_ = false;
};

}  // namespace vexlo::test
