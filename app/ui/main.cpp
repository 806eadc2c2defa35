#include <QApplication>
#include <QCommandLineParser>
#include <QIcon>
#include <cstdio>

#include "app/command_line.h"
#include "app/ui/loomway_form.h"
#include "app/version.h"
#include "platform/exe_folder.h"

namespace {

// Reads the options into what the decision needs. The parser's own help text comes back too.
loomway::TCommandLine ReadCommandLine(const QStringList &arguments, QString &helpText) {
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  parser.setApplicationDescription(
      "Loomway: a VT100 telnet and SSH terminal for Pick-family database hosts, with a file bridge to a "
      "local "
      "item editor.\nWithout an argument the window opens with the saved profiles to choose from.");
  const QCommandLineOption help = parser.addHelpOption();
  const QCommandLineOption version = parser.addVersionOption();
  const QCommandLineOption settingsOf(
      "settings-of",
      "With a URL: connect with the saved profile's settings (keys, character set, printing, log; "
      "never its host or login) instead of those of a new profile.",
      "profile");
  parser.addOption(settingsOf);
  parser.addPositionalArgument(
      "profile | url",
      "A saved profile to choose and connect with, as \"Go\" does, or "
      "telnet://host[:port] or ssh://[user@]host[:port] to connect to without saving a "
      "profile.",
      "[profile | telnet://host[:port] | ssh://[user@]host[:port]]");
  // Qt's own window options are taken by QApplication later; here they are only let through.
  for (const char *name :
       {"platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon",
        "qwindowtitle", "session", "display", "geometry", "style", "stylesheet", "qmljsdebugger"}) {
    QCommandLineOption option(name, {}, "value");
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }
  for (const char *name : {"reverse", "widgetcount", "nograb", "dograb", "sync"}) {
    QCommandLineOption option(name);
    option.setFlags(QCommandLineOption::HiddenFromHelp);
    parser.addOption(option);
  }

  loomway::TCommandLine line;
  if (!parser.parse(arguments)) {
    line.Error = parser.errorText().toLocal8Bit().toStdString();
    return line;
  }
  line.Help = parser.isSet(help) || parser.isSet("help-all");
  line.Version = parser.isSet(version);
  line.SettingsOf = parser.value(settingsOf).toLocal8Bit().toStdString();
  for (const QString &argument : parser.positionalArguments())
    line.Arguments.push_back(argument.toLocal8Bit().toStdString());
  helpText = parser.helpText();
  return line;
}

} // namespace

int main(int argc, char *argv[]) {
  QCoreApplication::setOrganizationName("Harbrook");
  QCoreApplication::setApplicationName("Loomway");
  QCoreApplication::setApplicationVersion(loomway::kLoomwayVersion);
  QGuiApplication::setDesktopFileName("com.harbrook.Loomway");

  // The command line is settled before the window system is touched, so that --help, --version
  // and a mistake work without a display and never open a window.
  loomway::TStartDecision start;
  {
    const QCoreApplication reader(argc, argv);
    QString helpText;
    const loomway::TCommandLine line = ReadCommandLine(QCoreApplication::arguments(), helpText);
    start = loomway::DecideStart(line, [] { return loomway::ExeFolder(); });
    switch (start.Action) {
    case loomway::TStartAction::ShowHelp: std::fputs(helpText.toLocal8Bit().constData(), stdout); return 0;
    case loomway::TStartAction::ShowVersion: std::fputs(start.Output.c_str(), stdout); return 0;
    case loomway::TStartAction::Refuse:
      std::fputs(start.Error.c_str(), stderr);
      return loomway::kUsageExitStatus;
    default: break;
    }
  }

  // The program's folder is made on the first start (private to the user) before anything reads
  // or writes there.
  loomway::MakePrivateFolder(loomway::ExeFolder());
  QApplication app(argc, argv);
  QApplication::setWindowIcon(QIcon::fromTheme("loomway"));
  loomway::TLoomwayForm form;
  form.show();
  if (start.Action == loomway::TStartAction::ConnectProfile)
    form.ConnectToProfile(QString::fromLocal8Bit(start.Profile.c_str()));
  else if (start.Action == loomway::TStartAction::ConnectUrl)
    form.ConnectToUrl(start.Url, QString::fromLocal8Bit(start.SettingsOf.c_str()));
  return QApplication::exec();
}
