// Qt's own texts in the user's language: under a Japanese locale the standard buttons of the
// confirmation boxes read はい and いいえ, from Qt's translations, while the program's own texts
// stay as they are. The test runs under LANG=ja_JP.UTF-8 (tests/CMakeLists.txt), in a process of
// its own, since a translator once installed holds for the whole process.

#include "app/BoardApp.h"
#include "support/ModalHelpers.h"
#include "support/ShownWindowTest.h"
#include "ui/BoardDialog.h"

#include <QAbstractButton>
#include <QLocale>
#include <QMessageBox>
#include <QRegularExpression>
#include <gtest/gtest.h>

using pebble::test::AnswerModal;
using pebble::test::ModalSeen;

namespace {

struct ClearBox {
    bool came = false;
    QString text;
    QString yes;
    QString no;
};

// The clear confirmation as it stood, answered No. Button texts without their mnemonic
// ("はい(&Y)" reads はい, "&Yes" reads Yes).
ClearBox AskToClear(CBoardDialog &window)
{
    ClearBox seen;
    auto bare = [](QString text) { return text.remove(QRegularExpression(QStringLiteral("\\(&.\\)|&"))); };
    const ModalSeen modal = AnswerModal([&] { window.OnClear(); },
                                        [&](QWidget *w) {
                                            auto *box = qobject_cast<QMessageBox *>(w);
                                            if (!box) {
                                                w->close();
                                                return;
                                            }
                                            seen.text = box->text();
                                            if (QAbstractButton *b = box->button(QMessageBox::Yes))
                                                seen.yes = bare(b->text());
                                            if (QAbstractButton *b = box->button(QMessageBox::No)) {
                                                seen.no = bare(b->text());
                                                b->click();
                                            } else {
                                                box->reject();
                                            }
                                        });
    seen.came = modal.came;
    return seen;
}

class QtTranslations : public pebble::test::ShownWindowTest {};

} // namespace

TEST_F(QtTranslations, TurnTheConfirmationsYesAndNoIntoJapaneseAndLeaveTheProgramsTextsAlone)
{
    ASSERT_EQ(QLocale::system().language(), QLocale::Japanese) << "the test runs under LANG=ja_JP.UTF-8";

    const ClearBox before = AskToClear(*window);
    ASSERT_TRUE(before.came);
    EXPECT_EQ(before.yes, QStringLiteral("Yes")) << "without translations Qt speaks English";
    EXPECT_EQ(before.no, QStringLiteral("No"));

    ASSERT_TRUE(CBoardApp::InstallQtTranslations(QLocale::system()));
    const ClearBox after = AskToClear(*window);
    ASSERT_TRUE(after.came);
    EXPECT_EQ(after.yes, QStringLiteral("はい"));
    EXPECT_EQ(after.no, QStringLiteral("いいえ"));
    EXPECT_EQ(after.text, QStringLiteral("盤上の駒を全て消去しますか?")) << "the program's own text is unchanged";
}

TEST(QtTranslationsFor, ALanguageQtHasNoTranslationForInstallsNothing)
{
    EXPECT_FALSE(CBoardApp::InstallQtTranslations(QLocale(QLocale::Tongan)));
}
