// The companions' keyboard rule with plain widgets on the offscreen platform: a main window with
// a typing line and one companion window.
#include "platform/core/CompanionFocus.h"
#include "tests/support/WaitFor.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolTip>
#include <QWidget>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace qorm;
using namespace qorm::test;

namespace {

// A main window holding the typing line, and a companion with a button and a text field, both
// registered with the TCompanionFocus singleton before they are shown.
class CompanionFocusTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        main = std::make_unique<QWidget>();
        main->setGeometry(20, 40, 320, 200);
        line = new QLineEdit(main.get());
        companion = std::make_unique<QWidget>();
        // Without this, showing the companion second could take activation from the main window,
        // and the final check of SetUp would fail.
        companion->setAttribute(Qt::WA_ShowWithoutActivating);
        companion->setGeometry(20, 330, 320, 200);
        button = new QPushButton(QStringLiteral("Act"), companion.get());
        button->setGeometry(10, 10, 80, 30);
        field = new QLineEdit(companion.get());
        field->setGeometry(10, 60, 120, 24);
        TCompanionFocus::Instance().SetTypingLine(line);
        TCompanionFocus::Instance().AddCompanion(companion.get());
        main->show();
        companion->show();
        ASSERT_TRUE(WaitFor([&] { return main->isActiveWindow() && line->hasFocus(); }));
    }
    // The singleton outlives the fixture, so the line is unregistered here, before the fixture
    // destroys it.
    void TearDown() override { TCompanionFocus::Instance().SetTypingLine(nullptr); }

    // The state the rule restores: keys go to the line only while the main window is active and
    // the line has focus.
    bool TypingLineHasTheKeyboard() { return main->isActiveWindow() && line->hasFocus(); }

    std::unique_ptr<QWidget> main, companion;
    QLineEdit* line = nullptr;
    QPushButton* button = nullptr;
    QLineEdit* field = nullptr;
};

} // namespace

TEST_F(CompanionFocusTest, AFieldClickedIntoKeepsTheKeysUntilTheEditEnds)
{
    const struct {
        const char* end;
        std::function<void()> act;
    } cases[] = {
        {"Enter", [&] { QTest::keyClick(field, Qt::Key_Return); }},
        {"a click on a button", [&] { QTest::mouseClick(button, Qt::LeftButton); }},
        {"the program gives the keyboard back", [&] { TCompanionFocus::Instance().GiveBack(); }},
    };
    // Each case ends the edit in a different way; in each, the keyboard must come back to the line
    // while the typed digits stay in the field.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.end);
        field->clear();
        line->clear();
        QTest::mouseClick(field, Qt::LeftButton);
        ASSERT_TRUE(WaitFor([&] { return companion->isActiveWindow() && field->hasFocus(); }));
        // Past the give-back that follows the companion's activation: the user takes a moment
        // before typing.
        EXPECT_FALSE(WaitFor([&] { return TypingLineHasTheKeyboard(); }, 400)) << "the edit ended by itself";
        QTest::keyClicks(field, QStringLiteral("42"));
        EXPECT_EQ(field->text(), QStringLiteral("42"));
        c.act();
        EXPECT_TRUE(WaitFor([&] { return TypingLineHasTheKeyboard(); }));
        // The line stays empty because the digits typed during the edit went to the field.
        EXPECT_EQ(line->text(), QString());
    }
}

TEST_F(CompanionFocusTest, AKeyThatLandsInTheCompanionOutsideAFieldIsTyped)
{
    button->setFocus();
    // Clicking the button gives the keyboard back to the line; keys then sent to the button are
    // expected in the line, not lost.
    QTest::mouseClick(button, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return TypingLineHasTheKeyboard(); }));
    // A key the window system still delivers to the companion, as during its activation.
    QTest::keyClicks(button, QStringLiteral("7/"));
    EXPECT_EQ(line->text(), QStringLiteral("7/"));
    EXPECT_EQ(field->text(), QString());
}

TEST_F(CompanionFocusTest, ACompanionShowsItsHintsWhileTheMainWindowHasTheKeyboard)
{
    button->setToolTip(QStringLiteral("Start / stop recording"));
    ASSERT_TRUE(TypingLineHasTheKeyboard());
    // With the companion asserted inactive, the tip showing proves hints work there, although Qt
    // by default shows tool tips only in the active window.
    ASSERT_FALSE(companion->isActiveWindow());
    QTest::mouseMove(button, QPoint(20, 15));
    EXPECT_TRUE(WaitFor([] { return QToolTip::isVisible() && QToolTip::text() == QStringLiteral("Start / stop recording"); }));
    // Hides the tip so it does not carry into the next test.
    QToolTip::hideText();
}
