// Signs in (or up) through the page's own form, as a user would.
export async function signInThroughPage(page, name, password, { signUp = false } = {}) {
  await page.waitForSelector(".login-screen");
  if (signUp) await page.click(".login-switch span");
  await page.fill("#username", name);
  await page.fill("#password", password);
  await page.click(".login-submit");
  await page.waitForSelector(".app");
}
