#pragma once

// Each benchmark prints its figures, one per line.
void benchBase64();
void benchBundle();
