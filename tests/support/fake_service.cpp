/*
 * Runs a fixture script as a child process whose standard output is a pipe, takes the first line
 * it prints as its port, and kills and reaps it at destruction. `control` POSTs a JSON body to
 * "/__control/<name>" on that port through libcurl and returns the reply parsed as JSON. `script`,
 * `requests`, `reset` and `issue_token` are single control calls.
 */
#include "support/fake_service.h"

#include <curl/curl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>
#include <vector>

extern char** environ;

namespace vexlo::test {

// Constructors differ only in script, program and extra arguments.
FakeService::FakeService() { start({"fake_service.py", {}}, {}); }

FakeService::FakeService(const std::string& tls_cert, const std::string& tls_key) : tls_(true) {
  start({"fake_service.py", {}}, {"--tls-cert", tls_cert, "--tls-key", tls_key});
}

FakeService::FakeService(const Fixture& fixture) { start(fixture, {}); }

void FakeService::start(const Fixture& fixture, std::vector<std::string> extra_args) {
  int out[2];
  // `out[1]` becomes the child's standard output, and `out[0]` is closed in the child.
  if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  // The script is found under VEXLO_SOURCE_DIR's tests/fixtures, whatever the current folder.
  std::string script = std::string(VEXLO_SOURCE_DIR) + "/tests/fixtures/" + fixture.script;
  // Debian's interpreter when there is one (a version manager's shim on the
  // PATH costs a shell start per test).
  const char* python = !fixture.program.empty()                  ? fixture.program.c_str()
                       : ::access("/usr/bin/python3", X_OK) == 0 ? "/usr/bin/python3"
                                                                 : "python3";
  // argv: the program, the script path, the extra arguments, then the null end.
  std::vector<char*> argv{const_cast<char*>(python), script.data()};
  for (auto& a : extra_args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // `posix_spawnp` searches PATH when the program is the bare "python3". The child gets this
  // process's environment.
  const int rc = posix_spawnp(&pid, python, &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(out[1]);
  // The parent has already closed its copy of the write end, so a child that dies without printing
  // gives end of file, not a hang.
  if (rc != 0) {
    ::close(out[0]);
    throw std::runtime_error("cannot start the fake service");
  }
  pid_ = pid;
  std::string line;
  // Reads one byte at a time up to the first newline, so nothing past the port line is taken from
  // the pipe.
  char c = 0;
  while (::read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
  ::close(out[0]);
  // A line "8080" gives port 8080. A child that ended before printing gives an empty line, port 0
  // and the throw.
  port_ = line.empty() ? 0 : std::stoi(line);
  if (port_ == 0) throw std::runtime_error("the fake service gave no port");
}

// SIGKILL, then `waitpid` reaps the child so it does not stay a zombie.
FakeService::~FakeService() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string FakeService::origin() const {
  return (tls_ ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

namespace {
// libcurl write callback: appends every byte to the reply string and returns their count, which
// libcurl takes as success.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}
}  // namespace

// The default null body is sent as the text "null". Setting POSTFIELDS makes the request a POST.
json FakeService::control(const std::string& name, const json& body) {
  CURL* easy = curl_easy_init();
  const std::string url = origin() + "/__control/" + name;
  const std::string text = body.dump();
  std::string reply;
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_POSTFIELDS, text.c_str());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply);
  // "*" keeps proxy settings from the environment away from these local calls. A stuck call ends
  // after 30 seconds.
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
  // The test's own certificate is not trusted by anyone; control calls only.
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 0L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 0L);
  const CURLcode rc = curl_easy_perform(easy);
  curl_easy_cleanup(easy);
  // Only a transport failure throws here. The reply body is parsed whatever the HTTP status.
  if (rc != CURLE_OK) throw std::runtime_error("fake service control call failed: " + name);
  return json::parse(reply);
}

void FakeService::script(const json& replies) { control("script", replies); }
json FakeService::requests() { return control("requests"); }
void FakeService::reset() { control("reset"); }
// Expects a reply object with a string "token" field.
std::string FakeService::issue_token() { return control("token").at("token").get<std::string>(); }

}  // namespace vexlo::test
