#pragma once
// The viewer's five dialogs (open a log, find, jump, print range, page setting) and the
// LogDialogs form that runs them. Sizes are dialog units of the dialog font: 4 units across
// are its average character width, 8 units down its character height. Every value goes in
// and comes out through the members; a refused value keeps the dialog open with its box.
#include "foundation/promptservice.h"
#include "noxlog/logdialogs.h"
#include "noxlog/texts.h"

#include <QDialog>

#include <functional>
#include <string>
#include <vector>

class QButtonGroup;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QSpinBox;

namespace qel::noxlog::ui {

// What the five dialogs share: the font, the units, the texts and the boxes.
class NoxDialog : public QDialog {
    Q_OBJECT
public:
    NoxDialog(foundation::PromptService& prompt, const LogTexts& texts, const std::string& caption, int width,
              int height, QWidget* parent);

    // A rectangle in dialog units, in pixels.
    QRect units(int x, int y, int w, int h) const;
    // The default button (OK, or Find Next).
    QPushButton* okButton() const { return ok_; }

protected:
    // The dialog's own start, run once when it first shows (the members are set by then).
    virtual void OnInitDialog() {}
    void showEvent(QShowEvent* event) override;

    QLabel* addLabel(const std::string& textName, int x, int y, int w, int h);
    QPushButton* addButton(const std::string& textName, int x, int y, int w, int h, bool isDefault);
    // The default button (ok_) at x, y and Cancel below it, 50 x 14 units each; Cancel
    // rejects. Returns Cancel.
    QPushButton* addDefaultAndCancel(const std::string& defaultText, int x, int y);
    QLineEdit* addEdit(int x, int y, int w, int h);
    // An information box with OK: text n with its numbers.
    void message(int number, const std::vector<int>& values = {});

    foundation::PromptService& prompt_;
    const LogTexts& texts_;
    QPushButton* ok_ = nullptr;

private:
    int charWidth_ = 1;
    int charHeight_ = 1;
    bool initialised_ = false;
};

class COpenLogDlg : public NoxDialog {
    Q_OBJECT
public:
    COpenLogDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* parent = nullptr);
    // In: the current log index, -1 while none was chosen (Cancel is not possible then).
    // Out: the chosen index.
    int m_nIndex = -1;

    QListWidget* list() const { return list_; }
    QPushButton* cancelButton() const { return cancel_; }
    void reject() override;

protected:
    void OnInitDialog() override;

private:
    void OnOK();
    QListWidget* list_;
    QPushButton* cancel_;
};

class CFindDlg : public NoxDialog, public FindDialog {
    Q_OBJECT
public:
    // findNext runs on the event loop after each Find Next, while the dialog stays open.
    CFindDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* view, std::function<void()> findNext);
    QWidget* m_pView;

    void runModal() override;
    void selectKeyWord() override;

    QLineEdit* keyBox() const { return box_; }
    QPushButton* findNextButton() const { return ok_; }

private:
    void OnFindNext();
    std::function<void()> onFindNext_;
    QLineEdit* box_;
};

class CJumpDlg : public NoxDialog {
    Q_OBJECT
public:
    CJumpDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* parent = nullptr);
    int m_nResult = 0;     // out: the record's 1-based position on the page
    int m_nPageStart = 0;  // in
    int m_nPerPage = 0;    // in

    QLineEdit* numberBox() const { return box_; }

protected:
    void OnInitDialog() override;

private:
    void OnOK();
    QLineEdit* box_;
};

class CPrintRangeDlg : public NoxDialog {
    Q_OBJECT
public:
    CPrintRangeDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* parent = nullptr);
    bool m_bAll = true;  // out

    QRadioButton* allButton() const { return all_; }
    QRadioButton* pageButton() const { return page_; }

protected:
    void OnInitDialog() override;

private:
    QRadioButton* all_;
    QRadioButton* page_;
};

class CPageSetDlg : public NoxDialog {
    Q_OBJECT
public:
    CPageSetDlg(foundation::PromptService& prompt, const LogTexts& texts, QWidget* parent = nullptr);
    int m_nInterval = 0;  // in and out, seconds
    int m_nPerPage = 0;   // in and out

    QLineEdit* perPageBox() const { return box_; }
    QSpinBox* timer() const { return spin_; }

protected:
    void OnInitDialog() override;

private:
    void OnOK();
    QLineEdit* box_;
    QSpinBox* spin_;
};

// The dialogs as the view asks for them. The Find, Jump and Page dialogs sit over the view.
class QtLogDialogs : public LogDialogs {
public:
    QtLogDialogs(foundation::PromptService& prompt, const LogTexts& texts) : prompt_(prompt), texts_(texts) {}
    void setView(QWidget* view) { view_ = view; }

    bool openLog(int& index) override;
    std::unique_ptr<FindDialog> createFind(std::function<void()> findNext) override;
    bool jump(int pageStart, int perPage, int& result) override;
    bool pageSetting(int& interval, int& perPage) override;
    bool printRange(bool& all) override;

private:
    foundation::PromptService& prompt_;
    const LogTexts& texts_;
    QWidget* view_ = nullptr;
};

}  // namespace qel::noxlog::ui
