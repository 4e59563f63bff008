#pragma once
// The built-in text viewer: the first part of a PC file in a text that can be scrolled and
// selected but not changed, at the place it had when it was last closed.
#include <QDialog>

#include <functional>
#include <string>

class QAction;
class QMenuBar;
class QPlainTextEdit;

namespace qel::foundation {
struct MainContext;
}

namespace qel::fileops::ui {

class FrmView : public QDialog {
public:
    FrmView(foundation::MainContext& ctx, QWidget* owner);

    // Captions, saved place and the file's text; false after the file's box, when the viewer
    // is not to be shown. unlock runs in every case, after the file was read.
    bool Form_Load(const std::string& path, const std::function<void()>& unlock);

    QMenuBar* menuBar;
    QAction* mnuExit;
    QPlainTextEdit* txtView;

    void done(int r) override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Set_Captions(const std::string& path);
    bool Show_TextFile(const std::string& path);
    void Show_ViewerError(int32_t code, const std::string& errorText, const std::string& path);

    foundation::MainContext& ctx_;
    bool saved_ = false;
};

// Shows path in the viewer, modally over owner. unlock releases the lock the owner took
// before; it runs once whether or not the file could be read.
void View_ShowFile(foundation::MainContext& ctx, QWidget* owner, const std::string& path,
                   const std::function<void()>& unlock);

}  // namespace qel::fileops::ui
