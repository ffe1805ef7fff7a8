import { configure } from "@testing-library/dom";

// The library's one-second default for waitFor and findBy fails on a busy machine, where a page's
// stand-in work takes several times longer; a passing wait returns as soon as it holds.
configure({ asyncUtilTimeout: 5_000 });
