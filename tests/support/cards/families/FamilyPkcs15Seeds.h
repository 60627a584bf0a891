// The simulated cards of the family flows that hold a PKCS#15 application (an ODF 50 31 or a
// TokenInfo 50 32 somewhere in their tree), each whole as a seed of the PKCS#15 fuzz target:
// real-card-sized EF(DIR), ODF, TokenInfo, directory and certificate files side by side, where
// the fixture seeds (support/pkcs15/Pkcs15Seeds.h) hold a few small files each.
// tests/fuzz/pkcs15/corpus holds them as "card-<flow name>"; pkcs15_fuzz_seeds writes them with
// the fixture seeds, and cards_Pkcs15Seeds_test keeps the files equal to what is built here.
#pragma once

#include "sim/card/CardImage.h"
#include "support/pkcs15/CardImage.h"
#include "support/pkcs15/Pkcs15Seeds.h"

#include <vector>

// Every transparent EF of the image with its path from the MF, in tree order.
std::vector<CardImageFile> transparentFiles(const sim::CardImage& image);

// One seed per distinct card tree, named after the first flow (in name order) that uses it.
std::vector<Pkcs15Fixture::Seed> familyPkcs15Seeds();
