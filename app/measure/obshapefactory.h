#pragma once

// Makes shape objects by kind.

#include "measure/measuretypes.h"

class ObShape;

class ObShapeFactory {
public:
    ObShapeFactory() = delete;
    // A new shape of the kind with its defaults; null for a kind without a class here.
    static ObShape* createShape(eShapeType type);
    // A deep copy of a shape of the same class (with the members of its own); null for a kind
    // without a class here.
    static ObShape* copyShape(const ObShape* source);
};
