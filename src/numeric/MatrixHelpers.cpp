/*
 * Runs the shared elimination core on flat buffers.
 */
#include "numeric/MatrixHelpers.h"

namespace quiva {

void gaussJordanInPlace(double* a, std::size_t n, double* companion, std::size_t companionWidth) {
  // Rows must be packed, as stride equals width.
  gaussJordanRows(RowMajorRows{a, n}, RowMajorRows{companion, companionWidth}, n, companionWidth);
}

}  // namespace quiva
