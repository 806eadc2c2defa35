// The window under a 16 MiB flood from the demo host: how late a 10 ms timer fires while the
// terminal takes the text in. Target: 95th percentile lateness under 50 ms.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/ui/loomway_form.h"
#include "terminal/terminal_buffer.h"
#include "terminal/ui/ip_terminal.h"

// The demo host, the form and the terminal all run in one process, with the host as a child; the
// settings and profile files go to a folder under the system temp folder, which both LOOMWAY_HOME
// and QSettings are pointed at.
int main(int argc, char **argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const QString home = QDir::temp().filePath("loomway-flood-bench");
  QDir().mkpath(home);
  qputenv("LOOMWAY_HOME", home.toLocal8Bit());
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home);

  QProcess host;
  host.setProgram(LOOMWAY_BINARY_DIR "/tools/demo-host/loomway-demo-host");
  host.setArguments({"--port", "0", "--once", "--no-login", "--timeout", "300"});
  host.start();
  // With port 0 the host picks its own port; the first line it writes is read as that port, and
  // ten silent seconds end the bench.
  if (!host.waitForReadyRead(10000)) {
    std::fprintf(stderr, "ui_flood_bench: the demo host did not start\n");
    return 1;
  }
  const int port = QString::fromLatin1(host.readLine()).trimmed().toInt();
  // The profile the form reads from the home folder names the port the host just reported.
  std::ofstream(QDir(home).filePath("Flood.lwy").toStdString(), std::ios::binary)
      << "PORT=" << port << "\r\nHOST=127.0.0.1\r\n";

  loomway::TLoomwayForm form;
  form.show();
  form.Button1->click();
  // Each row from 1 to RowCount is read as exactly ColCount bytes and searched for the text.
  auto screenHas = [&](const char *text) {
    auto &buffer = form.IpTerminal1->View().Buffer();
    for (int row = 1; row <= buffer.RowCount(); ++row)
      if (std::string(reinterpret_cast<const char *>(buffer.GetLineCharPtr(row)),
                      static_cast<size_t>(buffer.ColCount()))
              .find(text) != std::string::npos)
        return true;
    return false;
  };
  QElapsedTimer wait;
  wait.start();
  while (!screenHas("Type HELP") && wait.elapsed() < 10000)
    QTest::qWait(10);

  std::vector<double> lateness;
  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  tick.setInterval(10);
  qint64 last = 0;
  // Each sample is the gap since the previous tick minus the 10 ms interval, clamped at zero:
  // ticks 23.5 ms apart give 13.5 ms.
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const qint64 now = clock.nsecsElapsed();
    lateness.push_back(std::max(0.0, (now - last) / 1e6 - 10.0));
    last = now;
  });
  QTest::keyClicks(form.IpTerminal1, "FLOOD 16");
  QTest::keyClick(form.IpTerminal1, Qt::Key_Return);
  // The clock starts just before the timer, so the first gap is measured from zero.
  clock.start();
  tick.start();
  QElapsedTimer flood;
  flood.start();
  // Events are handled in slices of at most 5 ms until the host's closing line shows or four
  // minutes pass.
  while (!screenHas("FLOOD DONE") && flood.elapsed() < 240000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  tick.stop();
  const double seconds = flood.elapsed() / 1000.0;
  std::sort(lateness.begin(), lateness.end());
  // Rounds down to the index q × (n − 1): with 101 samples, p95 is index 95.
  auto at = [&](double q) {
    return lateness.empty() ? 0.0 : lateness[static_cast<size_t>(q * (lateness.size() - 1))];
  };
  std::printf("flood 16 MiB: %.2f s (%.1f MiB/s), %zu ticks, timer lateness p50 %.1f ms, "
              "p95 %.1f ms, max %.1f ms\n",
              seconds, 16.0 / seconds, lateness.size(), at(0.5), at(0.95), at(1.0));
  std::printf("target: p95 lateness < 50 ms\n");
  form.close();
  host.kill();
  host.waitForFinished(5000);
  return 0;
}
