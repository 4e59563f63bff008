// The answerer presses the named buttons of dialogs opened one after another, and of a
// dialog opened from inside another's button.
#include "qttestsupport/modalanswerer.h"
#include "qttestsupport/uiapp.h"

#include <QDialog>
#include <QPushButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace {

using qel::test::ModalAnswerer;

// A dialog with Yes (done 6) and No (done 7) buttons.
struct Question : QDialog {
    // The name serves as object name and as title, so answeredNames() and answeredTitles() can
    // both be checked against it.
    explicit Question(const char* name) {
        setObjectName(name);
        setWindowTitle(QString::fromLatin1(name));
        auto* layout = new QVBoxLayout(this);
        yes = new QPushButton("&Yes", this);
        no = new QPushButton("&No", this);
        // Lets a test pick this button by object name; its text without the '&' matches too.
        no->setObjectName("cmdNo");
        layout->addWidget(yes);
        layout->addWidget(no);
        connect(yes, &QPushButton::clicked, this, [this] { done(6); });
        connect(no, &QPushButton::clicked, this, [this] { done(7); });
    }
    QPushButton* yes;
    QPushButton* no;
};

TEST(ModalAnswererTest, AnswersDialogsInTurnByTextOrName) {
    qel::test::uiApp();
    ModalAnswerer answerer;
    // Queued before exec(), which blocks: the answerer's timer runs inside the dialog's own event
    // loop.
    answerer.answer("Yes");
    answerer.answer("cmdNo");
    Question first("first");
    EXPECT_EQ(first.exec(), 6);
    // The same dialog shown again is a new question.
    EXPECT_EQ(first.exec(), 7);
    EXPECT_EQ(answerer.pending(), 0);
    EXPECT_EQ(answerer.answeredTitles(), (QStringList{"first", "first"}));
}

TEST(ModalAnswererTest, AnswersADialogOpenedFromAButton) {
    qel::test::uiApp();
    ModalAnswerer answerer;
    Question outer("outer");
    int inner = 0;
    // Drops the constructor's done(6), which would otherwise run first and close the outer dialog
    // before the nested one opens.
    QObject::disconnect(outer.yes, nullptr, nullptr, nullptr);
    QObject::connect(outer.yes, &QPushButton::clicked, &outer, [&] {
        Question nested("inner");
        // This blocks inside the outer click; the timer goes on in the nested loop and presses No,
        // so inner becomes 7 before done(6) ends the outer dialog.
        inner = nested.exec();
        outer.done(6);
    });
    answerer.answer("Yes");
    answerer.answer("No");
    EXPECT_EQ(outer.exec(), 6);
    EXPECT_EQ(inner, 7);
    EXPECT_EQ(answerer.answeredNames(), (QStringList{"outer", "inner"}));
}

TEST(ModalAnswererTest, AButtonTheDialogLacksIsReportedAndTheNextAnswerServes) {
    qel::test::uiApp();
    ModalAnswerer answerer;
    answerer.answer("Maybe");
    answerer.answer("No");
    Question q("q");
    // One poll finds no Maybe and drops it; a later poll presses No on the same open dialog.
    EXPECT_EQ(q.exec(), 7);
    EXPECT_EQ(answerer.missing(), QStringList{"Maybe"});
}

}  // namespace
