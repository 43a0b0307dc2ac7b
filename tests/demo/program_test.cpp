// The built program on a real X server: started with an archive on its
// command line, captured, closed; and its installation.
#include "tests/support/TestSupport.h"

#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QSettings>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

namespace {}
