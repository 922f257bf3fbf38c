// bench_qt5_window: the Brimlark window's content in Qt 5 Widgets, with the
// toolkit's default look, for the benchmark to measure beside Brimlark.
//
// A 900x600 window titled "Qt 5 comparison": a top row with the buttons
// Refresh and Update All, the label "Time: HH:MM:SS" (12-hour clock, set once
// a second by a timer), a spacer and the buttons About and Settings; a
// horizontal separator; three rows of a name and a flat "Download" button.
// A toolbar button writes its caption as a line to stderr, a Download button
// "Downloading <name>..." to stdout, as Brimlark does. No button has the
// keyboard focus at first: the first Tab moves it to Refresh. Scale with
// QT_SCALE_FACTOR. Exits 0 on window close, SIGTERM or SIGINT.
//
// Threads: Qt's main thread runs the window; Qt starts its own helpers (the
// X event reader). SIGTERM and SIGINT are blocked in every thread before any
// starts and read from a signalfd on the main thread.
#include <QApplication>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSocketNotifier>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <sys/signalfd.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>

namespace {

// The catalogue, in the order of its rows.
const char* const kItems[] = {"AtlasLoot", "Bartender4", "Deadly Boss Mods"};

// Writes one line to `stream` at once.
void printLine(std::FILE* stream, const std::string& line)
{
    std::fputs(line.c_str(), stream);
    std::fflush(stream);
}

// "Time: HH:MM:SS" of the current local time on the 12-hour dial.
QString timeText()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "Time: %I:%M:%S", &local);
    return QString::fromLatin1(text);
}

// A toolbar button that writes its caption to stderr when clicked.
QPushButton* toolbarButton(const char* caption)
{
    auto* button = new QPushButton(QString::fromLatin1(caption));
    QObject::connect(button, &QPushButton::clicked,
                     [line = std::string(caption) + "\n"] { printLine(stderr, line); });
    return button;
}

}  // namespace

int main(int argc, char** argv)
{
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGTERM);
    sigaddset(&stops, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    const int stopFd = signalfd(-1, &stops, SFD_CLOEXEC | SFD_NONBLOCK);

    QApplication app(argc, argv);
    std::unique_ptr<QSocketNotifier> stopNotifier;
    if (stopFd != -1) {
        stopNotifier = std::make_unique<QSocketNotifier>(stopFd, QSocketNotifier::Read);
        QObject::connect(stopNotifier.get(), &QSocketNotifier::activated, &app, &QApplication::quit);
    }

    QWidget window;
    window.setWindowTitle(QStringLiteral("Qt 5 comparison"));
    window.resize(900, 600);
    auto* content = new QVBoxLayout(&window);
    content->setContentsMargins(4, 4, 4, 4);

    auto* toolbar = new QHBoxLayout;
    toolbar->addWidget(toolbarButton("Refresh"));
    toolbar->addWidget(toolbarButton("Update All"));
    auto* clockLabel = new QLabel(timeText());
    clockLabel->setContentsMargins(8, 0, 0, 0);
    toolbar->addWidget(clockLabel);
    toolbar->addStretch();
    toolbar->addWidget(toolbarButton("About"));
    toolbar->addWidget(toolbarButton("Settings"));
    content->addLayout(toolbar);

    auto* separator = new QFrame;
    separator->setFrameShape(QFrame::HLine);
    separator->setFrameShadow(QFrame::Sunken);
    content->addWidget(separator);

    for (const char* item : kItems) {
        auto* row = new QHBoxLayout;
        auto* name = new QLabel(QString::fromLatin1(item));
        name->setContentsMargins(8, 0, 0, 0);
        row->addWidget(name, 1);
        auto* download = new QPushButton(QStringLiteral("Download"));
        download->setFlat(true);
        QObject::connect(download, &QPushButton::clicked,
                         [line = "Downloading " + std::string(item) + "...\n"] { printLine(stdout, line); });
        row->addWidget(download);
        content->addLayout(row);
    }
    content->addStretch();

    QTimer clock;
    QObject::connect(&clock, &QTimer::timeout, [clockLabel] { clockLabel->setText(timeText()); });
    clock.start(1000);

    // Qt focuses the first button when the window becomes active unless the
    // window already has a focus widget: the window itself, so that no
    // button has the focus and the first Tab goes to Refresh.
    window.setFocus();
    window.show();
    const int status = app.exec();
    if (stopFd != -1)
        close(stopFd);
    return status;
}
