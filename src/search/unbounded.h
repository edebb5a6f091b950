// Unbounded directions: the ray kept from an unbounded relaxation LP, the
// search along it for a feasible point of the model, and the report that
// ends the search on an unbounded problem.
//
// The ray lives in the problem data (rayvertex, raydirection, with raytrial
// as the search's work point, n doubles each); searchstate.gotray says
// whether one is stored and still usable, searchstate.isunbounded that the
// problem was reported unbounded.
#pragma once

#include "foundation/array.h"

namespace tov {

// Turns an unbounded LP result into a usable relaxation answer. Stores the LP
// point x and the ray d as the ray's vertex and direction (gotray := true,
// false again when no entry of d reaches 1e-9 in magnitude), moves x along d
// to where the objective c'x reaches -infinity (within the steps that keep
// every counted coordinate inside [-infinity, infinity]; a step of at most 1
// when the objective does not change along d), sets d to 0, obj to -infinity
// and status to 0 so that the caller proceeds as with a solved LP.
void tovunbounded(const Arr<double>& c, int n, Arr<double>& x, Arr<double>& d, double& obj,
                  int& status);

// Searches the stored ray for a feasible point (feasibility judged by user3
// on the box lower/upper). Nothing happens while gotray is false. An
// infeasible vertex clears gotray and leaves isfeas, x and f alone.
// Otherwise x receives the feasible point with the largest step 10^m found
// by ten bisection trials on m in [-50, 50] (the vertex itself when every
// trial fails), f its objective value (user7), isfeas := 1, and dualsvalid
// is cleared.
void tovundounded(const Arr<double>& lower, const Arr<double>& upper, Arr<double>& x, double& f,
                  int& isfeas, int n, int numint);

// Reports the problem as unbounded: zub, validlb, validub := -infinity,
// gotray := false, isunbounded := true, status := 1. Outside IIS mode it
// rewrites the times record, writes the "*" log line (only once the node
// loop runs, iteration >= 0; the marker is a blank when blankflag is odd and
// "+" otherwise), the results-file line and the message
// "Problem is unbounded.  Terminating.", then flushes the channels.
void tovwriteunbounded(int& status, int blankflag);

}  // namespace tov
