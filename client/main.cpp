// Brimlark: one window that lists a fixed catalogue of items, each with a
// Download button, under a toolbar with four actions and a clock. In this
// build every action only announces itself on the console.
#include "lark/lark.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/ticker.h"
#include "platform/time_text.h"
#include "revision.h"

#include <unistd.h>

#include <array>
#include <chrono>
#include <memory>
#include <string>

namespace {

// The source revision of this build, taken when it was built.
const char* const buildRevision = BRIMLARK_REVISION;

// One catalogue item.
struct MyStruct {
    std::string Name;

    // Announces the item's download on standard output: the whole line in
    // one write, at once.
    void Download() const { platform::writeAll(STDOUT_FILENO, "Downloading " + Name + "...\n"); }
};

// The items on offer, in the order of their rows.
const std::array<const char*, 3> catalogue = {"AtlasLoot", "Bartender4", "Deadly Boss Mods"};

// Shows the current local time on the label.
void updateTime(lark::Label& label)
{
    label.setText(platform::currentTimeText());
}

// Starts the clock task: a thread of its own that updates the label once a
// second for as long as the process runs.
void startClock(std::shared_ptr<lark::Label> clockLabel)
{
    platform::startTicking(std::chrono::seconds(1), [clockLabel] { updateTime(*clockLabel); });
}

// A toolbar button whose action writes its caption as a line to standard error.
std::shared_ptr<lark::Button> toolbarButton(const std::string& caption)
{
    return lark::Button::create(caption, [line = caption + "\n"] { platform::printErrorLine(line); });
}

}  // namespace

int main()
{
    platform::prepareConsole();
    platform::unblockStopSignals();

    auto clockLabel = lark::Label::create("");
    updateTime(*clockLabel);

    lark::Application app;
    lark::Window& window = app.newWindow(std::string("Brimlark ") + buildRevision);
    window.resize({900, 600});

    auto itemList = lark::Box::vertical();
    for (const char* name : catalogue) {
        auto item = std::make_shared<MyStruct>(MyStruct{name});
        itemList->append(lark::Box::horizontal({
            lark::Label::create(item->Name),
            lark::Spacer::create(),
            lark::Button::create("Download", [item] { item->Download(); }, lark::Importance::Low),
        }));
    }

    startClock(clockLabel);

    auto toolbar = lark::Box::horizontal({
        toolbarButton("Refresh"),
        toolbarButton("Update All"),
        clockLabel,
        lark::Spacer::create(),
        toolbarButton("About"),
        toolbarButton("Settings"),
    });

    window.setContent(lark::Box::vertical({toolbar, lark::Separator::create(), itemList}));
    window.show();
    app.run();
    return 0;
}
