throw new Error('the test page failed at start');
