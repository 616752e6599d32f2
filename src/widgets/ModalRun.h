#pragma once

// Runs a dialog that owns a worker thread modally, and deletes it afterwards, but never while its
// worker still runs: then it goes once the worker has finished.

class QDialog;
class QThread;

void execThenRelease(QDialog *dialog, QThread *worker);
