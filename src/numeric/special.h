// Special functions of the prior densities.
#pragma once

namespace velkonar {

// ln Gamma(x) for x > 0 by Lanczos' six-coefficient series (absolute error about 1e-10 or
// better; exact enough that ln Gamma(1) and ln Gamma(2) come out 0 within 1e-12). Only
// logarithms are formed, so large arguments do not overflow. Arguments <= 0 are outside
// the domain; the value returned for them is meaningless.
double logGamma(double x);

}  // namespace velkonar
