// User names that lower-case differently under different rules, or come in several Unicode
// forms. Each pair is one account: the name typed at sign-up, and another way to type it.
export const NAME_CASES = [
  ['ΟΔΥΣΣΕΥΣ', 'οδυσσευς'],          // final sigma
  ['Σίσυφος Σας', 'ΣΊΣΥΦΟΣ ΣΑΣ'],
  ['İlkay', 'i\u0307lkay'],           // dotted capital I: i and a combining dot
  ['Işık', 'IŞık'],                   // dotless i stays dotless; capital I is i
  ['\u00c9va', 'E\u0301VA'],          // precomposed, and decomposed upper case
  ['Ze\u0301no\u0301', 'ZÉNÓ'],        // typed decomposed
  ['STRAẞE', 'straße'],               // capital sharp s
  ['ǅemal', 'ǄEMAL'],                  // title-case digraph
  ['\u212Aelvin', 'kelvin'],          // the Kelvin sign lower-cases to k
];
