/*
 * Gives the abstract key-generator base its out-of-line virtual destructor.
 */
#include "cards/families/tcos/CardSessionKeyGenerator.h"

CardSessionKeyGenerator::~CardSessionKeyGenerator() = default;
