%{
// Grammar of the model language. Every statement is carried out the moment it is
// recognised: declarations, bounds, priorities, start values and options are stored,
// and rows and the objective are reformulated while their expressions are read.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "foundation/timesfile.h"
#include "frontend/actions.h"
#include "frontend/modelopts.h"
#include "frontend/run.h"
#include "frontend/symbols.h"

int yylex();
int yyerror(const char* message);

// Value stack: 200 entries at first, doubled when full, at most 3000.
#define YYMAXDEPTH 3000
#define YYINITSTACKSIZE 200

namespace tov {
void declarerow(const char* name, int section);
void setvarbound(int side, const char* name, double value);
void setvarpriority(const char* name, double value);
void setvarstart(const char* name, double value);
void parsetimes();
}  // namespace tov

using namespace tov;

namespace {

// The variable-section callbacks by keyword (0 VAR, 1 binary, 2 integer, 3 positive).
void applydeclarators(int kind, SegArray* list) {
  if (kind == 1) segforeach(list, markbinary);
  else if (kind == 2) segforeach(list, markinteger);
  else if (kind == 3) segforeach(list, markpositive);
  segfree(list);
}

OptionRecord* numericline(const char* name, double value) {
  std::string n = name;
  return realoption(n, value);
}

OptionRecord* integerline(const char* name, double value) {
  std::string n = name;
  return intoption(n, static_cast<int>(value));
}

}  // namespace
%}

%union {
  char text[260];  // Identifier (at most 255 characters) or STRING (at most 259)
  double num;      // Constant and constant subexpressions
  int ival;
  tov::OptionRecord* opt;
  tov::SegArray* list;
  tov::TermNode* expr;
  struct {
    char name[260];
    double value;
  } entry;
}

%token <text> Identifier 257
%token <num> Constant 258
%token <num> Number 259
%token <text> STRING 260
%token BINARY_VAR 261 INTEGER_VAR 262 POSITIVE_VAR 263 EQUATION 264 RELAX_EQ 265
%token CONVEX_EQ 266 VAR 267 LINE_END 268 ASSIGN 269 LE 270 GE 271 OBJ 272
%token MINIMIZE 273 MAXIMIZE 274 COMMA 275 COLON 276 PLUS 277 MINUS 278 MULT 279
%token DIV 280 LN 281 EXP 282 LEFT_PR 283 RIGHT_PR 284 LEFT_BR 285 RIGHT_BR 286
%token UPPER_BOUND 287 LOWER_BOUND 288 BRANCHING_PRIORITIES 289 START_POINT 290
%token OPTION 291 NLP 292 MODULE 293 POWER 294

%type <opt> opt_lines opt_line
%type <num> optreal optint value rhs
%type <ival> var_kw sense
%type <list> declarators
%type <entry> entry
%type <expr> expr

%left PLUS MINUS
%left MULT DIV
%right POWER

/* Two operators in a row where an expression begins ("- - x") are parsed by the
   error productions below and, in the same states, as a prefix sign applied to a
   prefix sign; each such reduce/reduce conflict goes to the error production,
   which is listed first. */
%expect 0
%expect-rr 66

%%

model
    : module
    | module start_point
    | options module
    | options module start_point
    ;

/* ---- options ---- */

options
    : OPTION LEFT_BR opt_lines RIGHT_BR   { setoptionlist($3); }
    ;

opt_lines
    : opt_line                            { $$ = $1; }
    | opt_lines opt_line                  { $$ = appendoption($1, $2); }
    ;

opt_line
    : Identifier COLON optreal LINE_END   { $$ = numericline($1, $3); }
    | Identifier COLON STRING LINE_END    { std::string n = $1; stringoption(n, $3); $$ = nullptr; }
    | Identifier optreal LINE_END         { syntaxmsg(0, 1); $$ = numericline($1, $2); }
    | Identifier COLON optreal            { syntaxmsg(0, 2); $$ = numericline($1, $3); }
    | Identifier optreal                  { syntaxmsg(0, 1); syntaxmsg(0, 2); $$ = numericline($1, $2); }
    | Identifier COLON optint LINE_END    { $$ = integerline($1, $3); }
    | Identifier optint LINE_END          { syntaxmsg(0, 1); $$ = integerline($1, $2); }
    | Identifier COLON optint             { syntaxmsg(0, 2); $$ = integerline($1, $3); }
    | Identifier optint                   { syntaxmsg(0, 1); syntaxmsg(0, 2); $$ = integerline($1, $2); }
    ;

optreal
    : Constant                            { $$ = $1; }
    | PLUS Constant                       { $$ = $2; }
    | MINUS Constant                      { $$ = -$2; }
    ;

optint
    : Number                              { $$ = $1; }
    | PLUS Number                         { $$ = $2; }
    | MINUS Number                        { $$ = -$2; }
    ;

/* ---- module ---- */

module
    : mod definitions rows objective
    | definitions rows objective
    ;

mod
    : MODULE COLON NLP LINE_END
    | MODULE NLP LINE_END                 { syntaxmsg(0, 1); }
    | MODULE COLON NLP                    { syntaxmsg(0, 2); }
    | MODULE NLP                          { syntaxmsg(0, 1); syntaxmsg(0, 2); }
    ;

definitions
    : definition
    | definitions definition
    ;

definition
    : var_kw declarators LINE_END         { applydeclarators($1, $2); }
    | var_kw declarators error            { syntaxmsg(0, 2); applydeclarators($1, $2); }
    | EQUATION eq_names LINE_END          { parsetimes(); }
    | EQUATION eq_names error             { syntaxmsg(0, 2); }
    | RELAX_EQ relax_names LINE_END
    | RELAX_EQ relax_names error          { syntaxmsg(0, 2); }
    | CONVEX_EQ convex_names LINE_END
    | CONVEX_EQ convex_names error        { syntaxmsg(0, 2); }
    | LOWER_BOUND LEFT_BR lower_entries RIGHT_BR
    | UPPER_BOUND LEFT_BR upper_entries RIGHT_BR
    | BRANCHING_PRIORITIES LEFT_BR priority_entries RIGHT_BR
    ;

var_kw
    : VAR                                 { $$ = 0; }
    | BINARY_VAR                          { $$ = 1; }
    | INTEGER_VAR                         { $$ = 2; }
    | POSITIVE_VAR                        { $$ = 3; }
    ;

declarators
    : Identifier                          { $$ = declarevar(nullptr, $1); }
    | declarators COMMA Identifier        { $$ = declarevar($1, $3); }
    | declarators Identifier              { syntaxmsg(1, 3); }
    ;

eq_names
    : Identifier                          { declarerow($1, 0); }
    | eq_names COMMA Identifier           { declarerow($3, 0); }
    | eq_names Identifier                 { syntaxmsg(1, 3); }
    ;

relax_names
    : Identifier                          { declarerow($1, 1); }
    | relax_names COMMA Identifier        { declarerow($3, 1); }
    | relax_names Identifier              { syntaxmsg(1, 3); }
    ;

convex_names
    : Identifier                          { declarerow($1, 2); }
    | convex_names COMMA Identifier       { declarerow($3, 2); }
    | convex_names Identifier             { syntaxmsg(1, 3); }
    ;

lower_entries
    : lower_entry
    | lower_entries lower_entry
    ;

lower_entry
    : entry LINE_END                      { setvarbound(-1, $1.name, $1.value); }
    | entry                               { syntaxmsg(0, 2); setvarbound(-1, $1.name, $1.value); }
    | bad_entry
    ;

upper_entries
    : upper_entry
    | upper_entries upper_entry
    ;

upper_entry
    : entry LINE_END                      { setvarbound(1, $1.name, $1.value); }
    | entry                               { syntaxmsg(0, 2); setvarbound(1, $1.name, $1.value); }
    | bad_entry
    ;

priority_entries
    : priority_entry
    | priority_entries priority_entry
    ;

priority_entry
    : entry LINE_END                      { setvarpriority($1.name, $1.value); }
    | entry                               { syntaxmsg(0, 2); setvarpriority($1.name, $1.value); }
    | bad_entry
    ;

entry
    : Identifier COLON value              { std::strcpy($$.name, $1); $$.value = $3; }
    ;

bad_entry
    : Identifier value                    { syntaxmsg(1, 1); }
    ;

value
    : Constant                            { $$ = $1; }
    | MINUS Constant                      { $$ = -$2; }
    ;

/* ---- rows and objective ---- */

rows
    : /* empty */
    | rows row
    ;

row
    : Identifier COLON expr ASSIGN rhs LINE_END      { defrow($1, $3, $5, $5); }
    | Identifier COLON expr LE rhs LINE_END          { defrow($1, $3, -1e51, $5); }
    | Identifier COLON expr GE rhs LINE_END          { defrow($1, $3, $5, 1e51); }
    | Identifier COLON rhs LE expr LE rhs LINE_END   { defrow($1, $5, $3, $7); }
    | Identifier COLON expr ASSIGN rhs               { syntaxmsg(1, 2); }
    | Identifier COLON expr LE rhs                   { syntaxmsg(1, 2); }
    | Identifier COLON expr GE rhs                   { syntaxmsg(1, 2); }
    | Identifier COLON rhs LE expr LE rhs            { syntaxmsg(1, 2); }
    | Identifier expr_start                          { syntaxmsg(1, 1); }
    ;

/* The first token of an expression right after a row name: the ":" is missing. */
expr_start
    : Identifier | Constant | PLUS | MINUS | MULT | DIV | LEFT_PR | EXP | LN
    ;

objective
    : OBJ COLON sense expr LINE_END       { defobjective($4, $3); }
    | OBJ COLON sense rhs LINE_END        { defobjective(exprconst($4), $3); }
    | OBJ COLON sense expr                { syntaxmsg(1, 2); }
    | OBJ COLON sense rhs                 { syntaxmsg(1, 2); }
    | OBJ sense                           { syntaxmsg(1, 1); }
    ;

sense
    : MINIMIZE                            { $$ = 1; }
    | MAXIMIZE                            { $$ = -1; }
    ;

/* ---- starting point ---- */

start_point
    : START_POINT LEFT_BR start_entries RIGHT_BR
    ;

start_entries
    : start_entry
    | start_entries start_entry
    ;

start_entry
    : entry LINE_END                      { setvarstart($1.name, $1.value); }
    | bad_entry
    ;

/* ---- expressions ---- */

expr
    : PLUS PLUS expr                      { syntaxmsg(1, 7); }
    | PLUS MINUS expr                     { syntaxmsg(1, 7); }
    | MINUS PLUS expr                     { syntaxmsg(1, 7); }
    | MINUS MINUS expr                    { syntaxmsg(1, 7); }
    | MULT PLUS expr                      { syntaxmsg(1, 7); }
    | MULT MINUS expr                     { syntaxmsg(1, 7); }
    | MULT MULT expr                      { syntaxmsg(1, 7); }
    | MULT DIV expr                       { syntaxmsg(1, 7); }
    | DIV PLUS expr                       { syntaxmsg(1, 7); }
    | DIV MINUS expr                      { syntaxmsg(1, 7); }
    | DIV MULT expr                       { syntaxmsg(1, 7); }
    | DIV DIV expr                        { syntaxmsg(1, 7); }
    | Identifier                          { $$ = exprvar($1); }
    | rhs PLUS expr                       { $$ = exprbinary('+', exprconst($1), $3); }
    | rhs MINUS expr                      { $$ = exprbinary('-', exprconst($1), $3); }
    | rhs MULT expr                       { $$ = exprbinary('*', exprconst($1), $3); }
    | rhs DIV expr                        { $$ = exprbinary('/', exprconst($1), $3); }
    | rhs POWER expr                      { $$ = exprbinary('^', exprconst($1), $3); }
    | expr PLUS rhs                       { $$ = exprbinary('+', $1, exprconst($3)); }
    | expr MINUS rhs                      { $$ = exprbinary('-', $1, exprconst($3)); }
    | expr MULT rhs                       { $$ = exprbinary('*', $1, exprconst($3)); }
    | expr DIV rhs                        { $$ = exprbinary('/', $1, exprconst($3)); }
    | expr POWER rhs                      { $$ = exprbinary('^', $1, exprconst($3)); }
    | expr PLUS expr                      { $$ = exprbinary('+', $1, $3); }
    | expr MINUS expr                     { $$ = exprbinary('-', $1, $3); }
    | expr MULT expr                      { $$ = exprbinary('*', $1, $3); }
    | expr DIV expr                       { $$ = exprbinary('/', $1, $3); }
    | expr POWER expr                     { $$ = exprbinary('^', $1, $3); }
    | PLUS expr                           { $$ = $2; }
    | MINUS expr                          { $$ = exprneg($2); }
    | LEFT_PR expr RIGHT_PR               { $$ = $2; }
    | EXP LEFT_PR expr RIGHT_PR           { $$ = exprexp($3); }
    | LN LEFT_PR expr RIGHT_PR            { $$ = exprlog($3); }
    ;

/* A constant subexpression is computed at once; a literal that overflowed or a
   value that is not a finite number (0/0, log(-1), exp(1000)) is refused. */
rhs
    : PLUS PLUS rhs                       { syntaxmsg(1, 7); }
    | PLUS MINUS rhs                      { syntaxmsg(1, 7); }
    | MINUS PLUS rhs                      { syntaxmsg(1, 7); }
    | MINUS MINUS rhs                     { syntaxmsg(1, 7); }
    | MULT PLUS rhs                       { syntaxmsg(1, 7); }
    | MULT MINUS rhs                      { syntaxmsg(1, 7); }
    | MULT MULT rhs                       { syntaxmsg(1, 7); }
    | MULT DIV rhs                        { syntaxmsg(1, 7); }
    | DIV PLUS rhs                        { syntaxmsg(1, 7); }
    | DIV MINUS rhs                       { syntaxmsg(1, 7); }
    | DIV MULT rhs                        { syntaxmsg(1, 7); }
    | DIV DIV rhs                         { syntaxmsg(1, 7); }
    | Constant                            { $$ = finiteconstant($1); }
    | MINUS rhs                           { $$ = -$2; }
    | rhs PLUS rhs                        { $$ = finiteconstant($1 + $3); }
    | rhs MINUS rhs                       { $$ = finiteconstant($1 - $3); }
    | rhs MULT rhs                        { $$ = finiteconstant($1 * $3); }
    | rhs DIV rhs                         { $$ = finiteconstant($1 / $3); }
    | rhs POWER rhs                       { $$ = finiteconstant(std::pow($1, $3)); }
    | EXP LEFT_PR rhs RIGHT_PR            { $$ = finiteconstant(std::exp($3)); }
    | LN LEFT_PR rhs RIGHT_PR             { $$ = constantlog($3); }
    | LEFT_PR rhs RIGHT_PR                { $$ = $2; }
    ;

%%

int yyerror(const char* message) {
  std::fprintf(stderr, "%s: %s on line %d\n", tov::runctl.progname.c_str(), message,
               tov::lineno);
  return 0;
}

namespace tov {

void declarerow(const char* name, int section) {
  RowRecord* r = findrow(name);
  if (r == nullptr) r = addrow(name);
  if (section == 1) r->type |= 1;       // relaxation-only
  else if (section == 2) r->type |= 2;  // convex
}

void setvarbound(int side, const char* name, double value) {
  VarRecord* v = findvar(name);
  if (side == -1) v->lower = value;
  else v->upper = value;
}

void setvarpriority(const char* name, double value) { findvar(name)->priority = value; }

void setvarstart(const char* name, double value) { findvar(name)->start = value; }

void parsetimes() {
  if (fopt.times != 0) aborttimes(symcount.n, runctl.cpustart, 0, sopt.proname, sopt.timname);
}

}  // namespace tov
