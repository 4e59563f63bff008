/*
 * Saves the place and size of a form through ctx.gConfIO and puts them back later, for the forms
 * that formPositionTable() assigns to a table. Records are in twips, converted to and from pixels
 * with the form's own scale. Both routines run their work inside trapped(), so an RtError or a
 * standard exception is reported instead of reaching the caller.
 */
#include "foundation/ui/formposition.h"

#include "foundation/errtext.h"
#include "foundation/formposition.h"
#include "foundation/maincontext.h"
#include "foundation/ncprog.h"
#include "foundation/promptservice.h"
#include "foundation/ui/qtlayout.h"
#include "foundation/ui/wholeonscreen.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <exception>

namespace qel::foundation::ui {
namespace {

void report(MainContext& ctx, const char* routine, QWidget* form, const RtError& e) {
    modNcProg_ShowErrorMessage(ctx, "ScrUty", routine,
                               ctx.prompt.programTitle() + "\r\n" + form->objectName().toStdString(), &e);
}

template <typename Body>
void trapped(MainContext& ctx, const char* routine, QWidget* form, Body&& body) {
    try {
        body();
    } catch (const RtError& e) {
        report(ctx, routine, form, e);
    } catch (const std::exception& e) {
        // Wrapped as an RtError so that both kinds of exception take the same way through
        // report().
        report(ctx, routine, form, RtError(kErrInvalidArgument, e.what()));
    }
}

QRect screenGeometry(QWidget* form) {
    QScreen* s = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    // With no screen at all, 1024 by 768 pixels are assumed, so the placement still has bounds.
    return s ? s->geometry() : QRect(0, 0, 1024, 768);
}

}  // namespace

// Both routines work on the client area. A window manager adds its frame only after the
// window is shown, so a frame position restored before that lands on the client area and
// the window would creep by the frame's height at every start.
void ScrUty_SavingFormPosition(MainContext& ctx, QWidget* form) {
    if (!form) return;
    trapped(ctx, "ScrUty_SavingFormPosition", form, [&] {
        // Being active says nothing about the size, so that flag is masked out. A minimized,
        // maximized or full-screen form is not saved, which keeps its odd geometry out of the
        // record.
        const Qt::WindowStates state = form->windowState() & ~Qt::WindowActive;
        if (state != Qt::WindowNoState) return;
        const FormPositionTable table = formPositionTable(form->objectName().toStdString());
        if (table == FormPositionTable::None) return;
        // Tested after the table, so a form without a table needs no gConfIO. The throw ends in
        // trapped() and is reported.
        if (!ctx.gConfIO) throw makeRtError(kErrObjectNotSet);
        QtLayoutItem item(form);
        const QPoint client = form->geometry().topLeft();
        clsConfIO_ComQelPosition rec;
        // At 15 twips per pixel, a client top of 100 pixels is saved as 1500.
        rec.Top = static_cast<float>(client.y() * twipsPerPixelY(form));
        rec.Left = static_cast<float>(client.x() * twipsPerPixelX(form));
        rec.Width = static_cast<float>(item.width());
        rec.Height = static_cast<float>(item.height());
        if (table == FormPositionTable::Main)
            ctx.gConfIO->mSetComQelPosition(rec);
        else
            ctx.gConfIO->mSetComViewerPosition(rec);
    });
}

void ScrUty_LoadingFormPosition(MainContext& ctx, QWidget* form) {
    if (!form) return;
    trapped(ctx, "ScrUty_LoadingFormPosition", form, [&] {
        const FormPositionTable table = formPositionTable(form->objectName().toStdString());
        if (table == FormPositionTable::None) return;
        if (!ctx.gConfIO) throw makeRtError(kErrObjectNotSet);
        clsConfIO_ComQelPosition rec;
        int32_t rc = table == FormPositionTable::Main ? ctx.gConfIO->mGetComQelPosition(rec)
                                                      : ctx.gConfIO->mGetComViewerPosition(rec);
        // A nonzero result discards whatever was read, and the placement is worked out from a
        // default record.
        if (rc != 0) rec = clsConfIO_ComQelPosition{};
        const QRect screen = screenGeometry(form);
        const double tx = twipsPerPixelX(form), ty = twipsPerPixelY(form);
        // The screen is given in twips like the record: 1920 pixels at 15 twips are 28800.
        FormPlacement p = formPlacementOnScreen(rec, screen.width() * tx, screen.height() * ty);
        QtLayoutItem item(form);
        // A size that is not positive leaves the form's present one. Both sizes must be set before
        // setGeometry(), which takes form->size() as it then stands.
        if (p.width > 0) item.setWidth(p.width);
        if (p.height > 0) item.setHeight(p.height);
        form->setGeometry(QRect(QPoint(pixelsX(form, p.left), pixelsY(form, p.top)), form->size()));
        // A window already shown (the main window is) gets its place after its show.
        keepWholeOnScreen(form);
    });
}

}  // namespace qel::foundation::ui
