// Starts a private Xvfb server for tests that need an X display, and stops it again.
// It runs with -noreset: a server that resets when its last client leaves refuses
// connections for a moment, which makes back-to-back tests flaky.
// The server picks a free display number itself (-displayfd); DISPLAY is pointed at it.
// Tests that need a display skip (GTEST_SKIP) when Xvfb is not installed or fails to start.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <memory>
#include <string>

namespace xvfb {

struct Screen {
    int width = 1024;
    int height = 768;
    int depth = 24;
};

// True when an Xvfb binary is on PATH.
bool Installed();

// One Xvfb process. The constructor starts it and waits until it accepts connections
// (up to ~10 s); the destructor stops it by its process id (SIGTERM, then SIGKILL).
// The server also dies with the test process (parent-death signal).
class Server {
public:
    explicit Server(Screen screen = {});
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    bool running() const { return pid_ > 0; }
    const std::string& error() const { return error_; }      // why it is not running
    const std::string& display() const { return display_; }  // ":N"
    pid_t pid() const { return pid_; }

    // Sets DISPLAY in this process's environment to this server.
    void Export() const;
    // Stops the server now (as the destructor does); running() is false afterwards.
    void Stop();

private:
    pid_t pid_ = -1;
    std::string display_;
    std::string error_;
};

// Fixture base: one server per test suite, with the screen `Derived::kScreen`, and
// DISPLAY pointed at it before each test. Tests are skipped when it could not start.
//   struct PresenterTest : xvfb::SuiteServer<PresenterTest> {
//     static constexpr xvfb::Screen kScreen{1024, 768, 24};
//   };
template <class Derived>
class SuiteServer : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = std::make_unique<Server>(Derived::kScreen); }
    static void TearDownTestSuite() { server_.reset(); }
    void SetUp() override {
        if (!server_ || !server_->running())
            GTEST_SKIP() << "no Xvfb: " << (server_ ? server_->error() : "");
        server_->Export();
    }
    static Server& server() { return *server_; }

private:
    static inline std::unique_ptr<Server> server_;
};

// Global environment for a test binary where every test uses one display:
//   ::testing::AddGlobalTestEnvironment(new xvfb::Environment({1024, 768, 24}));
// Tests then check xvfb::Environment::Available() and GTEST_SKIP when it is false.
class Environment : public ::testing::Environment {
public:
    explicit Environment(Screen screen = {}) : screen_(screen) {}
    void SetUp() override;
    void TearDown() override;
    static bool Available();
    static const std::string& Error();

private:
    Screen screen_;
};

}  // namespace xvfb
