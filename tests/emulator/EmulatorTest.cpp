// The built command inside real terminal emulators, keys pressed as a user presses them.
//
// Each test starts a virtual X server of its own (Xvfb, on a display number it picks itself),
// one emulator on it running waits_in_emulator.sh on the emulator's own terminal, and presses
// keys into the emulator's window with xdotool, through the X server's test extension: what the
// emulator sends for a key is what the command gets. For every key the script reports the
// status, the mode after the wait, what the next reader gets and where the cursor is (an echo
// would have moved it). Without the programs a test needs it reports itself skipped and says
// what installs them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "CommandUnderTest.h"
#include "RowName.h"
#include "Subprocess.h"

namespace {

bool OnPath(const std::string& program)
{
    return std::system(("command -v '" + program + "' > /dev/null 2>&1").c_str()) == 0;
}

std::string Quoted(const std::string& text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// A program started for the test, its standard output and error appended to a log.
std::unique_ptr<Child> Start(std::vector<std::string> argv,
                             std::vector<std::pair<std::string, std::string>> environment,
                             const std::string& log, int descriptor3 = -1)
{
    ChildOptions options;
    options.argv = std::move(argv);
    options.environment = std::move(environment);
    options.logPath = log;
    options.descriptor3 = descriptor3;
    return std::make_unique<Child>(options);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream content;
    content << in.rdbuf();
    return content.str();
}

bool Exists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

bool AppearsWithin(const std::string& path, double seconds)
{
    const double deadline = MonotonicSeconds() + seconds;
    while (!Exists(path)) {
        if (MonotonicSeconds() >= deadline)
            return false;
        Sleep(0.005);
    }
    return true;
}

void WriteFileAtOnce(const std::string& path, const std::string& content)
{
    std::ofstream(path + ".new") << content;
    std::rename((path + ".new").c_str(), path.c_str());
}

// What the script reported for one wait.
struct WaitResult {
    std::string status, found, after, left, column;
};

WaitResult ParseResult(const std::string& text)
{
    WaitResult result;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string::size_type space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        if (name == "status")
            result.status = value;
        else if (name == "found")
            result.found = value;
        else if (name == "after")
            result.after = value;
        else if (name == "left")
            result.left = value;
        else if (name == "column")
            result.column = value;
    }
    return result;
}

// One emulator on a virtual X server of its own, running the waits script.
class EmulatorSession {
public:
    // terminalArgv: the emulator's command line up to the program it runs, which is appended
    // as separate arguments, or as one shell line when asOneLine (emulators that take it so).
    EmulatorSession(std::vector<std::string> terminalArgv, bool asOneLine)
    {
        char pattern[] = "/tmp/snoozlet-emulator-XXXXXX";
        if (mkdtemp(pattern) == nullptr)
            throw std::runtime_error("cannot make a temporary directory");
        dir_ = pattern;
        StartServer();
        const std::vector<std::string> script = {"sh", SNOOZLET_WAITS_SCRIPT, CommandUnderTest(),
                                                 dir_};
        if (asOneLine) {
            std::string line;
            for (const std::string& arg : script)
                line += (line.empty() ? "" : " ") + Quoted(arg);
            terminalArgv.push_back(line);
        } else {
            terminalArgv.insert(terminalArgv.end(), script.begin(), script.end());
        }
        // A home of its own: emulators write their settings there.
        mkdir((dir_ + "/home").c_str(), 0700);
        emulator_ = Start(terminalArgv,
                          {{"DISPLAY", display_},
                           {"HOME", dir_ + "/home"},
                           {"XDG_CONFIG_HOME", dir_ + "/home/.config"},
                           {"XDG_CACHE_HOME", dir_ + "/home/.cache"},
                           {"LC_ALL", "C.UTF-8"},
                           {"NO_AT_BRIDGE", "1"},
                           {"TMUX_TMPDIR", dir_}},
                          dir_ + "/emulator.log");
    }

    ~EmulatorSession()
    {
        if (Exists(dir_ + "/tty"))
            WriteFileAtOnce(dir_ + "/wait." + std::to_string(waits_ + 1), "end\n");
        if (emulator_ && emulator_->RunningAfter(3))
            emulator_->End();
        emulator_.reset();
        // A terminal multiplexer's server outlives its client; its socket is in our directory.
        const std::string tmux = "TMUX_TMPDIR=" + Quoted(dir_) + " tmux -L snoozlet";
        std::system((tmux + " kill-server > /dev/null 2>&1").c_str());
        if (server_)
            server_->End();
        server_.reset();
        std::system(("rm -rf " + Quoted(dir_)).c_str());
    }

    EmulatorSession(const EmulatorSession&) = delete;
    EmulatorSession& operator=(const EmulatorSession&) = delete;

    // Waits until the script runs on the emulator's terminal and its window can take keys.
    testing::AssertionResult Ready()
    {
        if (!AppearsWithin(dir_ + "/tty", 15))
            return testing::AssertionFailure() << "the emulator never ran the script; its log:\n"
                                               << ReadFile(dir_ + "/emulator.log");
        std::string tty = ReadFile(dir_ + "/tty");
        tty_ = tty.substr(0, tty.find('\n'));
        std::string window = X("timeout 10 xdotool search --sync --onlyvisible --pid " +
                               std::to_string(emulator_->pid()));
        window_ = window.substr(0, window.find('\n'));
        if (window_.empty())
            return testing::AssertionFailure() << "no window of the emulator appeared";
        X("xdotool windowfocus --sync " + window_);
        return testing::AssertionSuccess();
    }

    // Starts a wait of the seconds, presses the keys once the wait holds the terminal, and
    // gives what the script reported.
    WaitResult Press(const std::string& keys, const std::string& seconds, bool application)
    {
        ++waits_;
        const std::string result = dir_ + "/result." + std::to_string(waits_);
        WriteFileAtOnce(dir_ + "/wait." + std::to_string(waits_),
                        seconds + (application ? " application\n" : "\n"));
        if (!AwaitNonCanonicalMode()) {
            ADD_FAILURE() << "the wait never took the terminal " << tty_;
        } else {
            // Between a key's press and its release, and after it: long enough for a spare
            // key's mapping to reach the emulator, short enough for Esc and Up to come as
            // one keystroke.
            X("xdotool key --delay 20 " + keys);
        }
        if (!AppearsWithin(result, 15)) {
            ADD_FAILURE() << "the wait did not end";
            return {};
        }
        return ParseResult(ReadFile(result));
    }

private:
    std::string dir_;
    std::string display_;
    std::string tty_;
    std::string window_;
    int waits_ = 0;
    std::unique_ptr<Child> server_;
    std::unique_ptr<Child> emulator_;

    // Xvfb picks a free display number and writes it to descriptor 3: no fixed number that
    // another test or developer may be using.
    void StartServer()
    {
        int pipeFds[2];
        if (pipe(pipeFds) != 0)
            throw std::runtime_error("pipe failed");
        server_ = Start(
            {"Xvfb", "-displayfd", "3", "-nolisten", "tcp", "-screen", "0", "800x600x24"}, {},
            dir_ + "/xvfb.log", pipeFds[1]);
        close(pipeFds[1]);
        std::string number;
        pollfd ready{pipeFds[0], POLLIN, 0};
        char c = 0;
        while (poll(&ready, 1, 15000) == 1 && read(pipeFds[0], &c, 1) == 1 && c != '\n')
            number += c;
        close(pipeFds[0]);
        if (number.empty())
            throw std::runtime_error("Xvfb gave no display: " + ReadFile(dir_ + "/xvfb.log"));
        display_ = ":" + number;
    }

    // Runs an X client on our display; gives its output.
    std::string X(const std::string& command) const
    {
        std::string output;
        FILE* pipe = popen(("DISPLAY=" + display_ + " " + command + " 2>&1").c_str(), "r");
        if (pipe == nullptr)
            return output;
        char buffer[256];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        pclose(pipe);
        return output;
    }

    // Non-canonical mode: the command has the terminal out of canonical mode and echo.
    bool AwaitNonCanonicalMode() const
    {
        const int fd = open(tty_.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            return false;
        const double deadline = MonotonicSeconds() + 10;
        bool taken = false;
        termios mode{};
        while (!taken && MonotonicSeconds() < deadline) {
            taken = tcgetattr(fd, &mode) == 0 && (mode.c_lflag & (ICANON | ECHO)) == 0;
            if (!taken)
                Sleep(0.002);
        }
        close(fd);
        return taken;
    }
};

// A key (xdotool's names; several are pressed one after another) and what the wait must give.
struct PressedKey {
    const char* name;
    const char* keys;
    bool applicationCursorKeys;  // the script switches them on before the wait
    const char* seconds;
    const char* status;
    const char* left;  // what the next reader gets, in hex
    // A character on no key of the virtual keyboard: xdotool puts it on a spare key for the
    // moment of the press only, and an emulator that looks the key up after that moment (on a
    // busy machine) sends nothing. Then the wait runs out with nothing left, and the key is
    // pressed again. A wait that saw the key would have ended, or left it.
    bool mayNotArrive = false;
};

// What the emulators send differs; the comments say what xterm sends, and where urxvt's
// differs, what it sends.
const PressedKey kPressedKeys[] = {
    {"letter", "k", false, "5", "1", ""},
    {"UTF-8 character", "eacute", false, "2", "1", "", true},
    {"CSI without parameters: Up", "Up", false, "5", "1", ""},
    {"CSI with parameters: Delete, ESC [ 3 ~", "Delete", false, "5", "1", ""},
    {"CSI with parameters: F5, ESC [ 1 5 ~", "F5", false, "5", "1", ""},
    {"CSI with modifiers: Ctrl+Up, ESC [ 1 ; 5 A (urxvt: SS3, ESC O a)", "ctrl+Up", false, "5", "1",
     ""},
    {"SS3: F1, ESC O P (urxvt: ESC [ 1 1 ~)", "F1", false, "5", "1", ""},
    {"SS3: Up in application cursor mode, ESC O A", "Up", true, "5", "1", ""},
    {"Alt with a letter", "alt+k", false, "5", "1", ""},
    {"Alt with a UTF-8 character", "alt+eacute", false, "2", "1", "", true},
    {"Alt+Up (urxvt: ESC ESC [ A)", "alt+Up", false, "5", "1", ""},
    {"Alt+Delete (urxvt: ESC ESC [ 3 ~)", "alt+Delete", false, "5", "1", ""},
    {"Alt+F1 (urxvt: ESC ESC [ 1 1 ~)", "alt+F1", false, "5", "1", ""},
    {"Alt+Up in application cursor mode (urxvt: ESC ESC O A)", "alt+Up", true, "5", "1", ""},
    {"Alt+Ctrl+Up (urxvt: ESC ESC O a)", "alt+ctrl+Up", false, "5", "1", ""},
    {"Esc alone", "Escape", false, "5", "1", ""},
    {"Esc, then Up straight after it", "Escape Up", false, "5", "1", ""},
    {"Ctrl+S", "ctrl+s", false, "5", "1", ""},
    {"Ctrl+Q", "ctrl+q", false, "5", "1", ""},
    {"Ctrl+C ends the wait by its signal", "ctrl+c", false, "5", "130", ""},
    {"Shift alone sends nothing: the wait runs out", "shift", false, "1", "0", ""},
    {"a key typed after the one that ends the wait stays", "k z", false, "5", "1", "7a"},
};

// Each key pressed in the emulator ends (or does not end) the wait as the row says, leaves the
// mode as found and nothing but what the row says for the next reader, and is not echoed.
void PressEveryKey(EmulatorSession& session)
{
    ASSERT_TRUE(session.Ready());
    for (const PressedKey& row : kPressedKeys) {
        SCOPED_TRACE(row.name);
        WaitResult result = session.Press(row.keys, row.seconds, row.applicationCursorKeys);
        for (int again = 0; again < 3 && row.mayNotArrive && result.status == "0" &&
                            result.left.empty() && std::string(row.status) != "0";
             ++again)
            result = session.Press(row.keys, row.seconds, row.applicationCursorKeys);
        EXPECT_EQ(result.status, row.status);
        EXPECT_EQ(result.after, result.found) << "the mode is not the one found";
        EXPECT_EQ(result.left, row.left) << "left for the next reader";
        EXPECT_EQ(result.column, "1") << "the cursor moved: something was echoed";
    }
}

// Empty when every program is there; otherwise the skip message.
std::string Missing(const std::vector<std::string>& programs)
{
    std::string missing;
    for (const std::string& program : programs)
        if (!OnPath(program))
            missing += (missing.empty() ? "" : ", ") + program;
    if (missing.empty())
        return "";
    return "skipped: " + missing + " not installed (scripts/install-deps test installs it)";
}

struct Emulator : NamedRow {
    std::vector<std::string> programs;  // what it needs besides Xvfb and xdotool
    std::vector<std::string> command;   // the words before the script's own
    bool asOneLine;                     // the script is given as one shell line (tmux)
};

// clang-format off
const Emulator kEmulators[] = {
    {"Xterm", {"xterm"}, {"xterm", "-geometry", "80x24", "-e"}, false},
    {"Urxvt", {"urxvt"}, {"urxvt", "-geometry", "80x24", "-e"}, false},
    // A VTE emulator.
    {"Sakura", {"sakura"}, {"sakura", "-e"}, false},
    // tmux in xterm: the keys are pressed into xterm, and tmux passes them on to its window.
    {"TmuxInXterm", {"xterm", "tmux"},
     {"xterm", "-geometry", "80x24", "-e", "tmux", "-f", "/dev/null", "-L", "snoozlet",
      "new-session"}, true},
    // tmux in urxvt: what urxvt sends for Alt with a cursor or function key (ESC before the
    // whole sequence) passes through tmux to its window.
    {"TmuxInUrxvt", {"urxvt", "tmux"},
     {"urxvt", "-geometry", "80x24", "-e", "tmux", "-f", "/dev/null", "-L", "snoozlet",
      "new-session"}, true},
};
// clang-format on

class InEmulator : public testing::TestWithParam<Emulator> {};

TEST_P(InEmulator, EveryKeyEndsTheWaitAsExpected)
{
    std::vector<std::string> programs = {"Xvfb", "xdotool"};
    programs.insert(programs.end(), GetParam().programs.begin(), GetParam().programs.end());
    const std::string why = Missing(programs);
    if (!why.empty())
        GTEST_SKIP() << why;
    EmulatorSession session(GetParam().command, GetParam().asOneLine);
    PressEveryKey(session);
}

INSTANTIATE_TEST_SUITE_P(Emulators, InEmulator, testing::ValuesIn(kEmulators), RowName());

}  // namespace
