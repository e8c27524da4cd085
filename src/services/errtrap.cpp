/*
 * Routes run-time errors to one central handler. report() lets every live FailureWatch note the
 * error, then asks the installed ErrorHandler whether to go on, and runs endProgram on End.
 * Watches form a stack linked through m_outer, so they rely on being destroyed in reverse order of
 * construction, as scoped objects are.
 */
#include "services/errtrap.h"

#include "desktop/dialogs.h"
#include "desktop/runtimeerror.h"

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace ErrPtnr {
namespace {
bool g_inHandler = false;
FailureWatch* g_innermostWatch = nullptr;
}  // namespace

// Pushes this watch: it becomes the innermost and keeps the previous one, to restore when it is
// destroyed.
FailureWatch::FailureWatch() : m_outer(std::exchange(g_innermostWatch, this)) {}

FailureWatch::~FailureWatch() { g_innermostWatch = m_outer; }

void FailureWatch::note(const ErrorInfo& info) {
    // Walks each live watch outward; exchange marks it failed, and only a watch not yet failed
    // takes the description, so each keeps its first reason.
    for (FailureWatch* w = g_innermostWatch; w; w = w->m_outer)
        if (!std::exchange(w->m_failed, true)) w->m_reason = info.description;
}

Choice ErrorHandler::handle(const ErrorInfo& i) {
    const QString text = QStringLiteral("Error %1: %2\rObject: %3\rProcedure: %4\r\rContinue with the next statement?")
                             .arg(i.number).arg(i.description, i.object, i.procedure);
    // Cancel chooses End; any other answer, OK included, chooses Continue.
    return Dialogs::msgBox(text, Dialogs::vbOKCancel | Dialogs::vbCritical, QStringLiteral("Error")) == Dialogs::vbCancel
               ? Choice::End : Choice::Continue;
}

void endProgram() {
    // Taken out first: an error inside the action that ends the program again ends it.
    ProgramEnd& last = programEndLink::get();
    programEndLink::install(nullptr);
    last.beforeEnd();
    processEndLink::get().endProcess();
}

ErrorInfo describe(const QString& object, const QString& procedure, const std::exception* e, int mask) {
    ErrorInfo info;
    info.object = object;
    info.procedure = procedure;
    info.mask = mask;
    if (const auto* re = dynamic_cast<const RuntimeError*>(e)) {
        info.number = re->number();
        info.description = re->description();
    } else if (e) {
        info.number = 440;  // automation error: a failure that carries no number of its own
        info.description = QString::fromLocal8Bit(e->what());
    } else {
        info.number = 440;
        info.description = QStringLiteral("Unknown error");
    }
    return info;
}

Choice report(const ErrorInfo& info) {
    FailureWatch::note(info);
    // A failure inside the handler's own dialog must not open a second one on top of it.
    if (g_inHandler) {
        std::fprintf(stderr, "error while handling an error: %s.%s: %s\n", qPrintable(info.object),
                     qPrintable(info.procedure), qPrintable(info.description));
        return Choice::Continue;
    }
    g_inHandler = true;
    Choice c = Choice::Continue;
    try {
        c = errorHandlerLink::get().handle(info);
    } catch (...) {
        c = Choice::Continue;
    }
    g_inHandler = false;
    if (c == Choice::End) endProgram();
    return c;
}

}  // namespace ErrPtnr

void ProcessEnd::endProcess() {
    // _Exit skips exit handlers and destructors, so C streams are flushed first.
    std::fflush(nullptr);
    std::_Exit(1);
}
