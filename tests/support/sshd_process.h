// A real OpenSSH server for a test: /usr/sbin/sshd on a free port of 127.0.0.1 with a throwaway
// host key, configuration and authorized_keys in a temporary folder, stopped by its process id.
// Nothing of the system's is used or changed: run as root, sshd gets a private mount namespace
// in which /run, /var/log (its login records), /etc/shadow (a root password known to the test)
// and, for keyboard-interactive logins, /etc/pam.d/sshd are the test's own. Also: key files made with libssh,
// and an ssh-agent holding keys.
#pragma once

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <libssh/libssh.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "support/child_process.h"
#include "support/temp_folder.h"

namespace loomway::testing {

inline void WriteTextFile(const std::string &path, const std::string &text, mode_t mode = 0600) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
  ::chmod(path.c_str(), mode);
}

inline std::string ReadTextFile(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A key pair in OpenSSH's format: `path` (mode 0600, encrypted when a passphrase is given) and
// `path`.pub. Returns the public line ("ssh-ed25519 AAAA...") for authorized_keys or known_hosts.
inline std::string MakeKeyFile(const std::string &path, const std::string &passphrase = {},
                               ssh_keytypes_e type = SSH_KEYTYPE_ED25519) {
  ssh_key key = nullptr;
  if (ssh_pki_generate(type, type == SSH_KEYTYPE_RSA ? 2048 : 0, &key) != SSH_OK)
    throw std::runtime_error("no key generated");
  ::unlink(path.c_str());
  const int written = ssh_pki_export_privkey_file(key, passphrase.empty() ? nullptr : passphrase.c_str(),
                                                  nullptr, nullptr, path.c_str());
  char *base64 = nullptr;
  ssh_pki_export_pubkey_base64(key, &base64);
  const std::string line = std::string(ssh_key_type_to_char(ssh_key_type(key))) + " " + base64;
  ssh_string_free_char(base64);
  ssh_key_free(key);
  if (written != SSH_OK)
    throw std::runtime_error("key not written: " + path);
  ::chmod(path.c_str(), 0600);
  WriteTextFile(path + ".pub", line + " test\n", 0644);
  return line;
}

// Runs a program and waits for it (bounded); returns its exit status, -1 when it did not end.
// `env` adds to this process's environment.
inline int RunProgram(std::vector<std::string> args, std::vector<std::string> env = {}) {
  std::vector<char *> argv, envp;
  for (auto &a : args)
    argv.push_back(a.data());
  argv.push_back(nullptr);
  for (char **e = environ; *e != nullptr; ++e)
    envp.push_back(*e);
  for (auto &e : env)
    envp.push_back(e.data());
  envp.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  for (int i = 0; i < 1000; ++i) {
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) == pid)
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  return -1;
}

inline bool WaitForPath(const std::string &path, int ms) {
  struct stat info {};
  for (int waited = 0; waited < ms; waited += 10) {
    if (::stat(path.c_str(), &info) == 0)
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

inline int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr *>(&addr), len) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

class SshdProcess {
public:
  // The root password sshd accepts, where PasswordWorks().
  static constexpr const char *kPassword = "loomway-test-password";

  struct Options {
    bool PasswordLogin = false;
    // Keyboard-interactive through PAM (its own sshd service file, pam_unix on the test's
    // shadow) in place of sshd's own password check.
    bool KeyboardInteractive = false;
    std::string ForceCommand;             // run for every session (through the user's shell)
    std::vector<std::string> ExtraConfig; // sshd_config lines that win over the fixture's
  };

  // Why sshd cannot run here, or empty. Tests skip with this reason.
  static std::string CannotRun() {
    if (::access("/usr/sbin/sshd", X_OK) != 0)
      return "openssh-server is not installed (scripts/setup installs it)";
    return {};
  }

  explicit SshdProcess(const Options &options) {
    HostKeyLine = MakeKeyFile(Folder / "host_ed25519");
    WriteTextFile(Folder / "authorized_keys", "");
    port_ = FreeLoopbackPort();
    // sshd takes the first value of a keyword: the test's own lines come first.
    std::string config;
    for (const std::string &line : options.ExtraConfig)
      config += line + "\n";
    config += "Port " + std::to_string(port_) + "\nListenAddress 127.0.0.1\nHostKey " +
              (Folder / "host_ed25519") + "\nPidFile none\nAuthorizedKeysFile " +
              (Folder / "authorized_keys") + "\nStrictModes no\nUsePAM " +
              (options.KeyboardInteractive ? "yes" : "no") +
              "\nPermitRootLogin yes\nPubkeyAuthentication yes\nPasswordAuthentication " +
              (options.PasswordLogin ? "yes" : "no") + "\nKbdInteractiveAuthentication " +
              (options.KeyboardInteractive ? "yes" : "no") +
              "\nPermitEmptyPasswords no\nPrintMotd no\n"
              "PrintLastLog no\nUseDNS no\nLogLevel DEBUG1\nMaxAuthTries 20\nLoginGraceTime 30\n"
              "X11Forwarding no\nAllowTcpForwarding no\nAllowAgentForwarding no\n";
    if (!options.ForceCommand.empty())
      config += "ForceCommand " + options.ForceCommand + "\n";
    WriteTextFile(Folder / "sshd_config", config);
    WriteTextFile(Folder / "shadow",
                  "root:$6$loomwaytest$jxY81NZjg9UHwHxG4p7DLrK3z3OW/sUaU2.T94VsdA.XNbp/36RSdMFnRPK/"
                  "ZsxzxsjVZIN0hhb7s0Bs/gAft.:19000:0:99999:7:::\n");
    WriteTextFile(Folder / "pam", "auth required pam_unix.so\naccount required pam_permit.so\n"
                                  "session required pam_permit.so\npassword required pam_deny.so\n");
    Start(options.KeyboardInteractive);
  }
  ~SshdProcess() { Stop(); }
  SshdProcess(const SshdProcess &) = delete;
  SshdProcess &operator=(const SshdProcess &) = delete;

  int Port() const { return port_; }
  // Whether root's password is kPassword for this sshd (its own namespace could be made).
  bool PasswordWorks() const { return privateNamespace_; }
  std::string Log() const { return ReadTextFile(Folder / "sshd.log"); }
  void Authorize(const std::string &publicLine) {
    std::ofstream(Folder / "authorized_keys", std::ios::app) << publicLine << "\n";
  }
  // The line a known_hosts file holds for this server.
  std::string KnownHostsLine() const { return "[127.0.0.1]:" + std::to_string(port_) + " " + HostKeyLine; }

  void Stop() { StopChild(pid_); }

  TempFolder Folder;
  std::string HostKeyLine; // "ssh-ed25519 AAAA..."

private:
  void Start(bool pam) {
    const bool root = ::geteuid() == 0;
    // Everything the child needs is made before fork: it only makes system calls.
    const std::string sshd = "/usr/sbin/sshd", configPath = Folder / "sshd_config",
                      logPath = Folder / "sshd.log", shadow = Folder / "shadow", pamFile = Folder / "pam";
    std::vector<std::string> args{sshd, "-D", "-E", logPath, "-f", configPath};
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0)
      throw std::runtime_error("no pipe");
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM); // a test killed midway takes its sshd along
      char verdict = 'n';
      if (root) {
        // A private view of the few system places sshd writes to or reads the password from.
        if (unshare(CLONE_NEWNS) == 0 && mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
            mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0 && mkdir("/run/sshd", 0755) == 0 &&
            mount("tmpfs", "/var/log", "tmpfs", 0, "mode=0755") == 0 &&
            mount(shadow.c_str(), "/etc/shadow", nullptr, MS_BIND, nullptr) == 0 &&
            (!pam || mount(pamFile.c_str(), "/etc/pam.d/sshd", nullptr, MS_BIND, nullptr) == 0))
          verdict = 'y';
        else
          _exit(126); // never run as root against the real system files
      }
      (void)!write(ready[1], &verdict, 1);
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      execv(sshd.c_str(), argv.data());
      _exit(127);
    }
    close(ready[1]);
    char verdict = 0;
    privateNamespace_ = read(ready[0], &verdict, 1) == 1 && verdict == 'y';
    close(ready[0]);
    for (int waited = 0; waited < 10000; waited += 10) {
      if (Log().find("Server listening on 127.0.0.1") != std::string::npos)
        return;
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        throw std::runtime_error("sshd did not start: " + Log());
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    throw std::runtime_error("sshd did not start in time: " + Log());
  }

  pid_t pid_ = -1;
  int port_ = 0;
  bool privateNamespace_ = false;
};

// An ssh-agent on a socket in a temporary folder, holding the keys given to Add.
class AgentProcess {
public:
  AgentProcess() {
    socket_ = folder_ / "agent.sock";
    std::vector<std::string> args{"/usr/bin/ssh-agent", "-D", "-a", socket_};
    std::vector<char *> argv;
    for (auto &a : args)
      argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, STDIN_FILENO);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execv(argv[0], argv.data());
      _exit(127);
    }
    if (!WaitForPath(socket_, 10000)) {
      Stop();
      throw std::runtime_error("ssh-agent did not start");
    }
  }
  ~AgentProcess() { Stop(); }
  AgentProcess(const AgentProcess &) = delete;
  AgentProcess &operator=(const AgentProcess &) = delete;

  const std::string &Socket() const { return socket_; }
  bool Add(const std::string &keyFile) {
    return RunProgram({"/usr/bin/ssh-add", "-q", keyFile}, {"SSH_AUTH_SOCK=" + socket_}) == 0;
  }
  void Stop() { StopChild(pid_); }

private:
  TempFolder folder_;
  std::string socket_;
  pid_t pid_ = -1;
};

} // namespace loomway::testing
