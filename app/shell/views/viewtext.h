#pragma once

// Translation lookup for the views: the text of a key, or an empty text while no table exists.

#include <QString>

QString viewText(const char* key);
