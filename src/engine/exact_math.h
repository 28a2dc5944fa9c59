#ifndef VARNOLT_EXACT_MATH_H
#define VARNOLT_EXACT_MATH_H

/* Sine, cosine and tangent that give the same bits on every build: each is
 * computed with plain IEEE double operations only (no fma, no platform maths
 * library) and rounded once to the result type. For |x| < 2^29 the result is
 * the correctly rounded value of the exact function, except for inputs that
 * lie within about 2^-100 relative of a rounding boundary, which none of the
 * checked inputs do. From 2^29 on, x is first taken modulo the double
 * nearest 2 pi: bounded and the same on every build, but not the true sine.
 * NaN and infinities give NaN. */
double math_sin(double x);
double math_cos(double x);
float math_sinf(float x);
float math_cosf(float x);
float math_tanf(float x);

#endif
