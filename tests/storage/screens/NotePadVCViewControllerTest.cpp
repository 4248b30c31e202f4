// The note editor hands its text back once per presentation, except after Cancel.
#include <QPlainTextEdit>
#include <gtest/gtest.h>

#include "support/desktop/FakeTimerQueue.h"

#include "platform/ui/ViewController.h"
#include "storage/screens/NotePadVCViewController.h"

namespace {

// Presents the note editor on a host and leaves it in four ways, recording each text handed back.
// Saving, cancelling and disappearing can all end one presentation, so the test compares the full
// list of texts, which catches a second delivery as well as a missing one.
struct Receiver : NotePadVCViewControllerDelegate {
    void notePadViewControllerDidFinishWithText(const QString& text) override { texts.push_back(text); }
    std::vector<QString> texts;
};

}  // namespace

TEST(NotePadVCViewController, HandsTheTextBackOnceUnlessCancelled) {
    enum class Leave { Save, SaveThenDisappear, TypeThenCancel, OtherClose };
    const struct {
        Leave leave;
        std::vector<QString> expected;
    } cases[] = {
        {Leave::Save, {"typed"}},
        {Leave::SaveThenDisappear, {"typed"}},
        {Leave::TypeThenCancel, {}},
        {Leave::OtherClose, {"original"}},
    };
    for (const auto& c : cases) {
        // The delayed dismissal runs on this queue, so advancing it by 1.0 makes the dismissal due
        // without real waiting.
        FakeTimerQueue clock;
        platform::ViewController host;
        host.resize(400, 300);
        host.show();
        Receiver receiver;
        auto* editor = new NotePadVCViewController(&host);
        editor->setTheText("original");
        editor->delegate = &receiver;
        host.presentViewController(editor, false);
        EXPECT_EQ(editor->textview->toPlainText(), "original");
        // The flag is set although nobody has typed; an untouched text is still handed back when
        // the editor closes some other way.
        EXPECT_EQ(editor->changed, 1);
        if (c.leave != Leave::OtherClose) editor->textview->setPlainText("typed");
        switch (c.leave) {
        // The dismissal is left pending here, so the texts are first compared while the editor is
        // still presented.
        case Leave::Save:
            editor->saveNote();
            break;
        case Leave::SaveThenDisappear:
            editor->saveNote();
            clock.advance(1.0);  // the delayed dismissal
            ASSERT_FALSE(host.presentedViewController());
            break;
        case Leave::TypeThenCancel:
            editor->cancelNote();
            clock.advance(1.0);
            ASSERT_FALSE(host.presentedViewController());
            break;
        case Leave::OtherClose:
            // The host closes the editor, with neither Save nor Cancel called; disappearing alone
            // delivers "original".
            host.dismissViewController(false);
            clock.advance(1.0);
            break;
        }
        EXPECT_EQ(receiver.texts, c.expected) << int(c.leave);
        // After a plain Save this makes the editor disappear before its own dismissal is due, and
        // the text must not go out again.
        if (host.presentedViewController()) host.dismissViewController(false);
        clock.advance(1.0);  // a dismissal still due finds nothing more to hand back
        EXPECT_EQ(receiver.texts, c.expected) << int(c.leave) << " after closing";
    }
}
