#pragma once

class QObject;

namespace zorva::engine {

class CodeScanner;

// The media library's camera code scanner (qt_code_scanner.cpp).
CodeScanner* createQtCodeScanner(QObject* parent);

}  // namespace zorva::engine
