"""The project tree beside the pages: with a line of the project connected,
a starter is opened from the tree on its device page, the tree marks where
the user is there, and leads back to the same starter's project entry."""
import pytest
from selenium.webdriver.common.by import By

from journey_pages import css, screenshot, start_page, wait_until
from site_project import SIM_MODELS, connect_line, open_project, project_text
from sim_fixture import start_simulator  # noqa: F401 (fixture)


@pytest.fixture
def app_dir(real_app_dir):
    return real_app_dir


def test_the_tree_opens_a_starter_and_leads_back_to_its_project_entry(brellwick, start_simulator, tmp_path):
    options = ["--no-tcp"]
    for address, model in SIM_MODELS.items():
        options += ["--device", f"{address},profile={model}"]
    sim = start_simulator(*options)
    driver = start_page(brellwick)
    assert not driver.find_elements(By.ID, "project-tree"), "a tree without a project"
    path = tmp_path / "water-works.tvsite"
    path.write_text(project_text(sim.serial_path))
    open_project(driver, path)
    driver.get("vokra://webapp/line.html")
    connect_line(driver)

    css(driver, "#project-tree-toggle").click()
    wait_until(driver, lambda d: css(d, "#project-tree .tree-body").is_displayed(), "the tree did not open")
    line = css(driver, "#project-tree details[data-line='L1']")
    assert line.get_attribute("open") is not None and "current" in css(line, "summary").get_attribute("class")
    assert not driver.find_elements(By.CSS_SELECTOR, "details[data-line='L2'] li"), "a closed line draws no starters"
    css(driver, "#project-tree li[data-starter='D3'] a.tree-device").click()
    wait_until(driver, lambda d: "device.html" in d.current_url and "dev=3" in d.current_url, "the device page did not open")
    here = wait_until(driver, lambda d: d.find_elements(By.CSS_SELECTOR, "#project-tree li[aria-current='page']"),
                      "the tree does not mark the starter shown")
    assert [e.get_attribute("data-starter") for e in here] == ["D3"]
    screenshot(driver, "site-tree-device")

    css(driver, "#project-tree li[data-starter='D3'] a.tree-entry").click()
    wait_until(driver, lambda d: "site.html" in d.current_url and d.execute_script(
        "return document.activeElement && document.activeElement.id") == "device-2-tag",
        "the project entry of the starter was not shown")
